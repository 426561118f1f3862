; The per-user installer: no administrator rights, everything under the user's own profile
; and HKEY_CURRENT_USER. scripts/package passes the defines below and the staged folder.
;   makensis -DVERSION=1.0.0 -DVERSION4=1.0.0.2 -DSTAGE=dist/stage -DOUTFILE=... -DICON=glimmet.ico
;            -DSTRINGS=installer_strings.nsh installer.nsi
; STRINGS (tools/strings.py nsh) names the languages of the pages and holds our own texts in
; each; the installer picks the user's display language when it has it, else English.
; glimmet is a 64-bit program; a 64-bit installer also runs where no 32-bit layer exists.
Target amd64-unicode
SetCompressor /SOLID lzma
; File times are not stored, so the same staged folder always gives the same installer.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!ifndef VERSION | VERSION4 | STAGE | OUTFILE | ICON | STRINGS
  !error "scripts/package passes VERSION, VERSION4, STAGE, OUTFILE, ICON and STRINGS"
!endif

!define APP "glimmet"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\glimmet"
; The program's hidden message window; WM_CLOSE to it is an orderly quit that saves everything.
!define MSG_CLASS "glimmet.msg"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "FileDescription" "${APP} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "the glimmet developers"

; The program's own icon on the installer, the uninstaller and their pages.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\glimmet.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(S_INSTALLER_START_NOW)"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!include "${STRINGS}"

; Asks a running copy to quit and waits up to thirty seconds for its window to go (a copy that
; is still starting, on a slow machine, takes a while), so its files are saved and the
; executable can be replaced or removed. A copy that stays (busy in a prompt
; of its own, say) is never killed, which could lose its snow: the user closes it and retries,
; or setup stops before it has changed anything. Silent runs stop (exit code 2).
!macro CLOSE_RUNNING prefix
  Function ${prefix}CloseRunning
    retry:
    FindWindow $0 "${MSG_CLASS}"
    ${If} $0 == 0
      Return
    ${EndIf}
    DetailPrint "$(S_INSTALLER_CLOSING)"
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    StrCpy $1 0
    ${Do}
      Sleep 200
      IntOp $1 $1 + 1
      FindWindow $0 "${MSG_CLASS}"
      ${If} $0 == 0
        ; The window goes just before the process ends; give it a moment to let go of the file.
        Sleep 500
        Return
      ${EndIf}
    ${LoopUntil} $1 >= 150
    DetailPrint "$(S_INSTALLER_DID_NOT_QUIT)"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(S_INSTALLER_STILL_RUNNING)" \
      /SD IDCANCEL IDRETRY retry
    Abort "$(S_INSTALLER_NOTHING_CHANGED)"
  FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Section "${APP}" SecProgram
  SectionIn RO
  Call CloseRunning
  SetOutPath "$INSTDIR"
  ; A previous version's music may list tracks this one no longer ships.
  RMDir /r "$INSTDIR\Music"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext current
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\glimmet.exe" "" "$INSTDIR\glimmet.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the glimmet developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\glimmet.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The same value the program writes when the panel's switch is turned on: the quoted path
; and the argument that makes it start quietly.
Section /o "$(S_FOOTER_START_WITH_WINDOWS)" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${APP}" '"$INSTDIR\glimmet.exe" --autostart'
SectionEnd

Function .onInit
  ; "/AUTOSTART" on the command line selects the start-with-Windows choice in silent installs.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecAutostart} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; A silent install has no finish page; it starts the program the same way.
Function .onInstSuccess
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NORUN" $1
    ${If} ${Errors}
      Exec '"$INSTDIR\glimmet.exe"'
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseRunning
  Delete "$INSTDIR\glimmet.exe"
  Delete "$INSTDIR\glimmet.exe.old"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  RMDir /r "$INSTDIR\Music"
  RMDir /r "$INSTDIR\Music.old"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  ; Staging folders an interrupted update may have left.
  FindFirst $0 $1 "$INSTDIR\.update-*"
  ${DoWhile} $1 != ""
    RMDir /r "$INSTDIR\$1"
    FindNext $0 $1
  ${Loop}
  FindClose $0
  RMDir "$INSTDIR"

  SetShellVarContext current
  Delete "$SMPROGRAMS\${APP}.lnk"
  ; Only our own Run value: a value pointing at another copy belongs to that copy.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${APP}"
  ${If} $0 == '"$INSTDIR\glimmet.exe" --autostart'
    DeleteRegValue HKCU "${RUN_KEY}" "${APP}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; Settings, statistics and the snow on the taskbar are the user's: removed only on request.
  ; Silent uninstalls keep them unless "/REMOVEDATA" is given.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(S_INSTALLER_REMOVE_DATA)" \
      /SD IDNO IDYES remove_data
    Goto done
  ${EndIf}
  remove_data:
    RMDir /r "$APPDATA\${APP}"
    RMDir /r "$LOCALAPPDATA\${APP}"
  done:
SectionEnd
