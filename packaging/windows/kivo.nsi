; The Windows installer, kivo-VERSION-setup.exe, made by makensis in the
; windows build (packaging/windows/CMakeLists.txt), which defines:
;   KIVO_VERSION, KIVO_VERSION_QUAD      1.70 and 1.70.0.0, the project's
;   KIVO_PRODUCT_NAME, KIVO_PUBLISHER, KIVO_COPYRIGHT
;   KIVO_EXE, KIVO_CLI_EXE, KIVO_EXAMPLE, KIVO_ICON   the files it takes in
;   KIVO_OUTFILE                         the installer it writes
;
; It puts kivo.exe and kivo-cli.exe in Program Files\KIVO (64-bit), a
; shortcut to the window in the Start menu of all users, the example settings
; in %ProgramData%\kivo (never a kivo.conf), and registers its uninstaller
; with Windows. /S installs and uninstalls without a question, for IT
; deployment. The uninstaller removes what the installer put there and keeps
; what users made: their settings (%APPDATA%\kivo, %ProgramData%\kivo\kivo.conf)
; and the download log (%LOCALAPPDATA%\kivo\FW_LOG.TXT).

Unicode true
; The programs are 64-bit, and so is the installer: it sees the system's own
; Program Files and registry, not the 32-bit programs' redirections.
Target amd64-unicode
SetCompressor /SOLID lzma
; It writes Program Files and HKLM.
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KIVO"
!define SHORTCUT "$SMPROGRAMS\KIVO II firmware download.lnk"
!define UNINSTALLER "Uninstall.exe"

Name "${KIVO_PRODUCT_NAME}"
OutFile "${KIVO_OUTFILE}"
InstallDir "$PROGRAMFILES64\KIVO"
; An installation already there is updated where it is (/D= still wins).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${KIVO_PRODUCT_NAME} ${KIVO_VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${KIVO_ICON}"
!define MUI_UNICON "${KIVO_ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The installer's own version resource.
VIProductVersion "${KIVO_VERSION_QUAD}"
VIFileVersion "${KIVO_VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${KIVO_PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${KIVO_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${KIVO_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${KIVO_PRODUCT_NAME} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${KIVO_PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${KIVO_COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "kivo-${KIVO_VERSION}-setup.exe"

; Machine-wide places ($SMPROGRAMS of all users; $APPDATA is %ProgramData%)
; and the 64-bit registry.
Function .onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

; %ProgramData%\kivo, made when it is not there yet, so that only
; administrators may write in it: the settings there hold for every user of
; the machine, and %ProgramData% itself lets every user make files (which
; the folder would inherit). Users read. An existing folder keeps the
; permissions its administrator gave it.
Function MakeMachineSettingsFolder
    ${If} ${FileExists} "$APPDATA\kivo\*.*"
        Return
    ${EndIf}
    CreateDirectory "$APPDATA\kivo"
    ; SYSTEM and Administrators full control, Users read and execute, for the
    ; folder and what is made in it; nothing inherited from %ProgramData%.
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", i 1, *p .r1, p 0) i .r0'
    ${If} $0 = 0
        DetailPrint "The permissions of $APPDATA\kivo could not be made (error $0)."
        Return
    ${EndIf}
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i .r0'
    ${If} $0 <> 0
        ; SE_FILE_OBJECT; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
        System::Call 'advapi32::SetNamedSecurityInfoW(w "$APPDATA\kivo", i 1, i 0x80000004, p 0, p 0, p r3, p 0) i .r0'
        ${If} $0 <> 0
            DetailPrint "The permissions of $APPDATA\kivo could not be set (error $0)."
        ${EndIf}
    ${EndIf}
    System::Call 'kernel32::LocalFree(p r1)'
FunctionEnd

Section "KIVO II firmware download tool" SecPrograms
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "/oname=kivo.exe" "${KIVO_EXE}"
    File "/oname=kivo-cli.exe" "${KIVO_CLI_EXE}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; The example beside where the machine's settings go; kivo.conf itself is
    ; the administrator's, never written here.
    Call MakeMachineSettingsFolder
    SetOutPath "$APPDATA\kivo"
    File "/oname=kivo.conf.example" "${KIVO_EXAMPLE}"

    ; The window in the Start menu (working folder: the program's).
    SetOutPath "$INSTDIR"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\kivo.exe" "" "$INSTDIR\kivo.exe" 0 SW_SHOWNORMAL "" \
        "Download firmware images and font files into KIVO printers"

    ; Apps and Features (Programs and Features): name, version, who made it,
    ; where, the icon, the size, and how to remove it (QuietUninstallString:
    ; without questions). Neither change nor repair is offered.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${KIVO_PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${KIVO_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${KIVO_PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kivo.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Only what the installer put there goes; the folders go only when empty, so
; a file a user left in them stays with them.
Section "Uninstall"
    Delete "$INSTDIR\kivo.exe"
    Delete "$INSTDIR\kivo-cli.exe"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    Delete "${SHORTCUT}"
    ; The example goes; the machine's kivo.conf stays, and its folder with it.
    Delete "$APPDATA\kivo\kivo.conf.example"
    RMDir "$APPDATA\kivo"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
