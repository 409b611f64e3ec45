#include "tests/support/run_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace kivo::test {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& env) {
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) merged.emplace_back(*e);
    for (const std::string& setting : env) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(merged, [&](const std::string& m) { return m.rfind(name, 0) == 0; });
        merged.push_back(setting);
    }
    return merged;
}

std::vector<char*> ExecPointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    TempDir dir;
    const std::string out_path = dir.File("stdout");
    const std::string err_path = dir.File("stderr");
    std::vector<std::string> arg_texts = argv;
    const std::vector<char*> args = ExecPointers(arg_texts);
    std::vector<std::string> env_texts = MergedEnvironment(env);
    const std::vector<char*> envp = ExecPointers(env_texts);

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) {
            ::_exit(125);
        }
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessResult result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = Slurp(out_path);
    result.err = Slurp(err_path);
    return result;
}

}  // namespace kivo::test
