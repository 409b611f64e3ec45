// kivo_install_probe.exe: what the installer test asks of Windows itself
// about what the installer left, one question a run, the answer on standard
// output as NAME=VALUE lines (UTF-8):
//   shortcut FILE.lnk   the shortcut as the shell resolves it (IShellLinkW):
//                       target, arguments, working folder, icon, description
//   version FILE.exe    the program's version resource: the fixed file and
//                       product versions and the strings of its table
//   manifest FILE.exe   the program's application manifest (RT_MANIFEST 1),
//                       as it is
//   acl FOLDER          the folder's permissions (DACL) in SDDL
//   quiet-uninstall KEY runs the QuietUninstallString that the uninstall
//                       registration HKLM\...\Uninstall\KEY (64-bit view)
//                       gives, as the system's settings would, and waits for
//                       every process it starts to end (a job object: an
//                       NSIS uninstaller copies itself and ends at once,
//                       its copy does the work)
// Exit status 0, or 1 with the reason on standard error.
#include <windows.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <aclapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Converts in two passes: the first call has no output buffer and returns the number of bytes
// needed, the second fills a string of exactly that size. L"é" gives size 2 and the bytes C3 A9.
// The length is passed explicitly, so no terminator is counted.
std::string Utf8(const std::wstring& text) {
    // WideCharToMultiByte reports an error for a length of 0, so empty text is answered before it.
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Text goes out as UTF-8 up to its first null character, whatever the console's code page is.
void Print(const char* name, const std::wstring& value) {
    std::printf("%s=%s\n", name, Utf8(value).c_str());
}

// Returns 1, the exit status of a failed question, so that a caller can report and leave in one
// statement. The code may be an HRESULT or a Win32 error; both print as eight hex digits, so error
// 2 appears as 0x00000002.
int Fail(const std::string& what, unsigned long code) {
    std::fprintf(stderr, "kivo_install_probe: %s (0x%08lx)\n", what.c_str(), code);
    return 1;
}

// Gives up one COM reference, where the default deleter would call delete on an object it does not
// own. unique_ptr does not call its deleter for null, so no check is needed here.
struct ComRelease {
    void operator()(IUnknown* p) const { p->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease>;

// For blocks the system allocates and leaves the caller to free with LocalFree: the argument
// array, the security descriptor and its SDDL text.
struct LocalFreeDeleter {
    void operator()(void* p) const { LocalFree(p); }
};

// unique_ptr takes only null as empty, so this suits calls that report failure as null, such as
// CreateJobObjectW. A handle from a call that fails with INVALID_HANDLE_VALUE would count as held.
struct HandleClose {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

struct LibraryFree {
    void operator()(HMODULE m) const { FreeLibrary(m); }
};

// Keeps COM started on this thread for the life of the object. Declare it before any COM pointer:
// locals are destroyed in reverse order, and the interfaces must be released before COM is shut
// down.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        // S_FALSE, COM already started on this thread, is a success too and needs its own
        // CoUninitialize. A failed start must not be balanced by one.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    // A copy would call CoUninitialize a second time for one start.
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

// Loads the file into a shell link object through IPersistFile, then reads the fields back through
// IShellLinkW. Only a missing target path fails the question once the file is loaded; the other
// fields print as empty text when they yield nothing.
int Shortcut(const std::wstring& path) {
    const ComApartment com;
    if (FAILED(com.result())) return Fail("COM cannot be started", static_cast<unsigned long>(com.result()));
    IShellLinkW* raw = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) return Fail("no shell link object", static_cast<unsigned long>(hr));
    const ComPtr<IShellLinkW> link(raw);
    IPersistFile* rawFile = nullptr;
    // The second interface of the same object carries a reference of its own, hence its own owner
    // below.
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile));
    if (FAILED(hr)) return Fail("the shell link cannot be loaded from a file", static_cast<unsigned long>(hr));
    const ComPtr<IPersistFile> file(rawFile);
    hr = file->Load(path.c_str(), STGM_READ);
    if (FAILED(hr)) return Fail("cannot load " + Utf8(path), static_cast<unsigned long>(hr));

    // One buffer serves all the fields in turn. 32768 characters is room for the longest
    // extended-length path with its terminator.
    std::vector<wchar_t> buffer(32768);
    const int size = static_cast<int>(buffer.size());
    // The path as stored, without resolving it against the disk (no search
    // for a moved target).
    hr = link->GetPath(buffer.data(), size, nullptr, SLGP_RAWPATH);
    if (FAILED(hr)) return Fail("the shortcut has no target path", static_cast<unsigned long>(hr));
    Print("target", buffer.data());
    // Cleared before the next getter, here and below, so that a call that writes nothing prints an
    // empty value and not the text of the field before.
    buffer[0] = L'\0';
    link->GetArguments(buffer.data(), size);
    Print("arguments", buffer.data());
    buffer[0] = L'\0';
    link->GetWorkingDirectory(buffer.data(), size);
    Print("workdir", buffer.data());
    buffer[0] = L'\0';
    int icon = 0;
    link->GetIconLocation(buffer.data(), size, &icon);
    // Path and icon index share one value, joined by a comma: index 0 in C:\a.exe prints as
    // C:\a.exe,0.
    Print("icon", std::wstring(buffer.data()) + L"," + std::to_wstring(icon));
    buffer[0] = L'\0';
    link->GetDescription(buffer.data(), size);
    Print("description", buffer.data());
    return 0;
}

// Reads the whole resource into one block. VerQueryValueW hands out pointers into that block, so
// they are not freed and must not be used after it is gone.
int Version(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return Fail("no version resource in " + Utf8(path), GetLastError());
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        return Fail("the version resource cannot be read", GetLastError());
    }
    void* value = nullptr;
    UINT length = 0;
    // The root block holds the fixed version. Its length is checked before the cast, so that a
    // short block is not read past its end.
    if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        return Fail("no fixed version", GetLastError());
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each 32-bit half holds two numbers, the high word first: 0x00010002 and 0x00030004 give
    // 1.2.3.4.
    const auto quad = [](DWORD ms, DWORD ls) {
        return std::to_wstring(HIWORD(ms)) + L"." + std::to_wstring(LOWORD(ms)) + L"." +
               std::to_wstring(HIWORD(ls)) + L"." + std::to_wstring(LOWORD(ls));
    };
    Print("fixed_file_version", quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    Print("fixed_product_version", quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    Print("file_type", fixed->dwFileType == VFT_APP ? L"application" : L"other");
    // Laid out as one entry of the resource's translation array: the language word, then the code
    // page word. The order of the fields matters, since the bytes are read through this type.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    // The array may hold several entries; the first one chooses the string table that is read
    // below.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation)) {
        return Fail("no translation", GetLastError());
    }
    const auto* translation = static_cast<const Translation*>(value);
    wchar_t table[16];
    // The table's name is both words as four hex digits each: language 0x0409 with code page
    // 0x04b0 gives 040904b0. Eight digits and the terminator fit in the 16 characters.
    std::swprintf(table, 16, L"%04x%04x", translation->language, translation->codePage);
    Print("translation", table);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
        // Stays empty when the table lacks the name, so that each name still gets its line and the
        // reader can tell an absent string from a failed run.
        std::wstring text;
        if (VerQueryValueW(data.data(), query.c_str(), &value, &length) && length > 0) {
            text = static_cast<const wchar_t*>(value);
        }
        Print(Utf8(name).c_str(), text);
    }
    return 0;
}

// Maps the file as data, so none of its code runs and its processor type does not matter. The
// resource bytes belong to the mapped module and are written out before it is freed.
int Manifest(const std::wstring& path) {
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree> module(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return Fail("cannot open " + Utf8(path), GetLastError());
    HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    if (resource == nullptr) return Fail("no manifest (RT_MANIFEST 1)", GetLastError());
    const DWORD size = SizeofResource(module.get(), resource);
    HGLOBAL loaded = LoadResource(module.get(), resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return Fail("the manifest cannot be read", GetLastError());
    // Written by size, since a resource has no terminator, and without a NAME= in front.
    std::fwrite(bytes, 1, size, stdout);
    return 0;
}

int Acl(const std::wstring& path) {
    PSECURITY_DESCRIPTOR rawSd = nullptr;
    // This call returns its error code directly, so that value is reported and not GetLastError.
    // It allocates the descriptor, which the owner below frees.
    const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, nullptr, nullptr, &rawSd);
    if (error != ERROR_SUCCESS) return Fail("no permissions for " + Utf8(path), error);
    const std::unique_ptr<void, LocalFreeDeleter> sd(rawSd);
    LPWSTR rawText = nullptr;
    // Only the DACL is asked for, as above, so the text holds no owner or group and begins with
    // D:.
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &rawText, nullptr)) {
        return Fail("the permissions cannot be written as SDDL", GetLastError());
    }
    const std::unique_ptr<void, LocalFreeDeleter> text(rawText);
    Print("dacl", rawText);
    return 0;
}

// Reads the command, starts it inside a job object, and waits on the job instead of the first
// process. The job and its port have to be ready before the process is let run.
int QuietUninstall(const std::wstring& key) {
    const std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
    std::vector<wchar_t> command(32768);
    // The registry counts in bytes, not characters: 32768 characters are 65536 bytes here.
    DWORD bytes = static_cast<DWORD>(command.size() * sizeof(wchar_t));
    // The flag picks the 64-bit view even when this program is a 32-bit one. RegGetValueW also
    // makes sure that the text it returns is terminated.
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"QuietUninstallString",
                                        RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, command.data(), &bytes);
    if (status != ERROR_SUCCESS) return Fail("no QuietUninstallString under HKLM\\" + Utf8(path), status);
    // Printed before the start, because CreateProcessW may write into the command line it is
    // given. That is also why the command lives in a writable buffer.
    Print("command", command.data());

    const Handle job(CreateJobObjectW(nullptr, nullptr));
    // With no file handle and no existing port, this makes a new port tied to nothing yet; the job
    // is attached to it below.
    const Handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!job || !port) return Fail("no job object", GetLastError());
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    // The key comes back with each message of this job, and the wait loop compares it to know the
    // sender.
    association.CompletionKey = job.get();
    association.CompletionPort = port.get();
    // Attached while the job is still empty, so that no message about its processes is missed.
    if (!SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association)) {
        return Fail("the job's completion port cannot be set", GetLastError());
    }
    // Started suspended and put in the job before it runs, so that every
    // process it starts is in the job too.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No application name is given, so the program is taken from the start of the command line, as
    // registered.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &info)) {
        return Fail("cannot start it", GetLastError());
    }
    // Owned from here on, so that each return below closes both handles.
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        // The process is still suspended and outside the job; closing its handles alone would
        // leave it there for good.
        TerminateProcess(process.get(), 1);
        return Fail("cannot put it in the job", GetLastError());
    }
    ResumeThread(thread.get());

    // The job says when its last process has ended.
    for (;;) {
        DWORD message = 0;
        ULONG_PTR completionKey = 0;
        LPOVERLAPPED overlapped = nullptr;
        if (!GetQueuedCompletionStatus(port.get(), &message, &completionKey, &overlapped, 5 * 60 * 1000)) {
            return Fail("its processes did not end within 5 minutes", GetLastError());
        }
        // Messages about single processes starting or ending are passed over. When an uninstaller
        // starts its copy and ends, the number of active processes goes 1, 2, 1, and only the
        // copy's end brings it to 0.
        if (completionKey == reinterpret_cast<ULONG_PTR>(job.get()) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
            break;
        }
    }
    DWORD exitCode = 0;
    // This is the status of the process started here, not of a copy it left to do the work.
    GetExitCodeProcess(process.get(), &exitCode);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                              nullptr);
    Print("exit_code", std::to_wstring(exitCode));
    // Counts the processes that were ever in the job, ended ones included: an uninstaller and its
    // one copy give 2.
    Print("processes", std::to_wstring(accounting.TotalProcesses));
    // A nonzero exit_code is still an answer, so the caller has to read that line as well as this
    // status.
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    // Taken from the wide command line, since main's own arguments would lose characters outside
    // the ANSI code page. The array and its strings are one block, freed by a single LocalFree.
    const std::unique_ptr<LPWSTR, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!argv || argc != 3) {
        std::fprintf(stderr, "usage: kivo_install_probe shortcut|version|manifest|acl|quiet-uninstall PATH\n");
        // Status 2 marks a wrong call, apart from the 1 of a question that failed.
        return 2;
    }
    const std::wstring command = argv.get()[1];
    const std::wstring path = argv.get()[2];
    if (command == L"shortcut") return Shortcut(path);
    if (command == L"version") return Version(path);
    if (command == L"manifest") return Manifest(path);
    if (command == L"acl") return Acl(path);
    if (command == L"quiet-uninstall") return QuietUninstall(path);
    std::fprintf(stderr, "kivo_install_probe: unknown question %s\n", Utf8(command).c_str());
    return 2;
}
