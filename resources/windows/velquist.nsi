; The Windows installer: velquist.exe and velquist-sim.exe in Program Files,
; a Start-menu entry and an uninstaller that removes both again.
; makensis -DVERSION=x.y.z -DBINARIES=<folder with the programs> -DREADME=<README.txt> -DOUTFILE=<installer.exe>
; A 64-bit installer: Windows 10 and 11 are 64-bit, and so is the Wine that tests it.
Target amd64-unicode
!include "MUI2.nsh"

Name "Velquist ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velquist"
InstallDirRegKey HKLM "Software\Velquist" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velquist"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Velquist"
    SetRegView 64
    SetOutPath "$INSTDIR"
    File "${BINARIES}\velquist.exe"
    File "${BINARIES}\velquist-sim.exe"
    File "/oname=README.txt" "${README}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    SetShellVarContext all
    ; The server in a console window; the README says which address to open.
    CreateShortcut "$SMPROGRAMS\Velquist.lnk" "$INSTDIR\velquist.exe"
    WriteRegStr HKLM "Software\Velquist" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velquist"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "$SMPROGRAMS\Velquist.lnk"
    Delete "$INSTDIR\velquist.exe"
    Delete "$INSTDIR\velquist-sim.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Velquist"
SectionEnd
