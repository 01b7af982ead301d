; The 64-bit Windows installer, built by tools/release/build.sh with
; Debian's makensis. build.sh defines NAME, VENDOR, URL, VERSION, OUTFILE,
; and INSTALL and UNINSTALL, the two generated lists of what goes where:
; the VST 2 plug-in into the VST 2 folder (the user's choice, by default
; C:\Program Files\Common Files\VST2), CLAP and VST 3 into their Common
; Files folders, the tools with their own copy of the VST 2 plug-in into
; the program's folder. The uninstaller, registered with Windows, removes
; exactly those files and then the folders they leave empty.
;
; Silent: setup.exe /S [/VST2DIR=FOLDER] [/D=PROGRAM FOLDER], and
; uninstall.exe /S.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; No file times inside the installer: they would make two builds differ.
SetDateSave off
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"

Var Vst2Dir

PageEx directory
  DirText "Setup installs the VST 2 plug-in into the folder below. Pick the folder your host scans for VST 2 plug-ins (its plug-in settings name it)." "VST 2 plug-in folder"
  DirVar $Vst2Dir
PageExEnd
PageEx directory
  DirText "Setup installs morvox-render and morvox-host into the folder below. The CLAP and VST 3 plug-ins go into their Common Files folders, where hosts look for them." "Program folder"
PageExEnd
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${NAME} needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
  StrCpy $Vst2Dir "$COMMONFILES64\VST2"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VST2DIR=" $R1
  ${IfNot} ${Errors}
    StrCpy $Vst2Dir $R1
  ${EndIf}
FunctionEnd

Section "Install"
  !include "${INSTALL}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst2Folder" "$Vst2Dir"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  ReadRegStr $Vst2Dir HKLM "${UNINSTALL_KEY}" "Vst2Folder"
  ${If} $Vst2Dir == ""
    StrCpy $Vst2Dir "$COMMONFILES64\VST2"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !include "${UNINSTALL}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
