; SPDX-License-Identifier: GPL-3.0-or-later
; The installer's and the uninstaller's own steps (packaging/cpack.cmake calls them from CPack's
; script). An update ends a running Orvane through its exit path, so the firmware is left in
; Balanced, and only then removes the installed version, keeping the user's log-on task; only a
; real uninstall removes the task.
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include WordFunc.nsh

; The update goes where the installed version is, unless /D= or the directory page says
; otherwise; CPack's script stores the folder there.
InstallDirRegKey HKLM "Software\${ORVANE_VENDOR}\Orvane" ""

!define ORVANE_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
; What the exit path may take, Balanced included, before the installer gives up.
!define ORVANE_END_TIMEOUT_MS 30000

Var OrvaneWasRunning

; OrvaneEndRunning: asks every Orvane of this session to end (WM_CLOSE to its hidden window
; "OrvaneEndRequest", which only an elevated program may send it) and waits for its process.
; One that does not end in time is not killed: the installation stops with a message and
; nothing changed. Sets $OrvaneWasRunning to 1 when one ran.
!macro ORVANE_END_RUNNING UN
Function ${UN}OrvaneEndRunning
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $OrvaneWasRunning 0
  ${Do}
    FindWindow $0 "OrvaneEndRequest"
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    StrCpy $OrvaneWasRunning 1
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    ; SYNCHRONIZE: enough to wait for it.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    ${If} $2 P= 0
      DetailPrint "Orvane (process $1) cannot be waited for."
      MessageBox MB_OK|MB_ICONSTOP "Orvane is running and cannot be waited for, so nothing was changed.$\n$\nEnd it with Exit in its tray menu and run this again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    DetailPrint "Asking Orvane (process $1) to end..."
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${ORVANE_END_TIMEOUT_MS}) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
    ${If} $3 <> 0
      DetailPrint "Orvane (process $1) did not end within 30 seconds."
      MessageBox MB_OK|MB_ICONSTOP "Orvane did not end within 30 seconds, so nothing was changed.$\n$\nEnd it with Exit in its tray menu and run this again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    DetailPrint "Orvane ended."
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro ORVANE_END_RUNNING ""
!insertmacro ORVANE_END_RUNNING "un."

; OrvaneCheckWritable FILE: stops with a message when FILE exists and cannot be written, as a
; program still running from it (in another user's session, say) holds it.
!macro ORVANE_CHECK_WRITABLE FILE
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $R9 "${FILE}" a
    ${If} ${Errors}
      DetailPrint "${FILE} is in use."
      MessageBox MB_OK|MB_ICONSTOP "${FILE} is in use, perhaps by Orvane in another user's session, so nothing was changed.$\n$\nEnd it there and run this again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    FileClose $R9
  ${EndIf}
!macroend

; Before the new files: Orvane ended, then the installed version removed by its own
; uninstaller, told that this is an update (/UPDATE) so that it keeps the log-on task.
Function OrvaneReplaceInstalled
  Call OrvaneEndRunning
  ReadRegStr $R0 HKLM "${ORVANE_UNINSTALL_KEY}" "UninstallString"
  ; Written quoted.
  StrCpy $R0 $R0 -1 1
  ${GetParent} "$R0" $R1
  ${If} $R0 != ""
    !insertmacro ORVANE_CHECK_WRITABLE "$R1\bin\orvane.exe"
  ${EndIf}
  !insertmacro ORVANE_CHECK_WRITABLE "$INSTDIR\bin\orvane.exe"
  ${If} ${FileExists} "$R0"
    DetailPrint "Removing the installed version from $R1..."
    ClearErrors
    ; _?= keeps it from copying itself away, so that it is done when ExecWait returns.
    ExecWait '"$R0" /S /UPDATE _?=$R1' $R2
    ${If} ${Errors}
    ${OrIf} $R2 <> 0
      DetailPrint "The installed version's uninstaller failed (status $R2)."
      MessageBox MB_OK|MB_ICONSTOP "The installed version in $R1 could not be removed (status $R2).$\n$\nUninstall it from the Settings and run this again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; After the new files: the finish page offers "Start Orvane" (MUI_FINISHPAGE_RUN); a silent
; update starts it again if it was running, in the tray as at log-on.
Function OrvaneRestart
  ${If} ${Silent}
  ${AndIf} $OrvaneWasRunning = 1
    DetailPrint "Starting Orvane again..."
    Exec '"$INSTDIR\bin\orvane.exe" --minimized'
  ${EndIf}
FunctionEnd

; After CPack's keys of the uninstall entry, the ones it does not write: the size the Settings
; show, and the command for a silent uninstall.
Function OrvaneCompleteUninstallEntry
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  WriteRegDWORD SHCTX "${ORVANE_UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegStr SHCTX "${ORVANE_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
FunctionEnd

; The single-instance lock file that orvane.exe of this folder made in the user's temporary
; folder (%LOCALAPPDATA%\Temp, src/GUI/shell/AppLock.h): named by its path with "\" as "-",
; without ":" and the extension. Another user's stays in that user's profile. A link in its
; place is removed itself, never what it points to; a folder swapped for a link could at most
; take a file of this very name elsewhere.
Function un.OrvaneRemoveLock
  ${WordReplace} "$INSTDIR\bin\orvane" "\" "-" "+" $R0
  ${WordReplace} "$R0" ":" "" "+" $R0
  ; The user's own profile, whichever context the uninstaller runs in.
  StrCpy $R1 $SMPROGRAMS
  SetShellVarContext current
  StrCpy $R2 "$LOCALAPPDATA\Temp\$R0.lock"
  SetShellVarContext all
  ${If} $SMPROGRAMS != $R1
    SetShellVarContext current
  ${EndIf}
  ${If} ${FileExists} "$R2"
    DetailPrint "Removing the lock file $R2"
    Delete "$R2"
  ${EndIf}
FunctionEnd

; The uninstaller: Orvane ended first (a running executable cannot be removed); the log-on task
; would start a program that is gone, unless this is an update, which keeps it as it is,
; enabled or disabled.
Function un.OrvaneBeforeRemoval
  Call un.OrvaneEndRunning
  !insertmacro ORVANE_CHECK_WRITABLE "$INSTDIR\bin\orvane.exe"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${If} ${Errors}
    nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN ORVANE /F'
    Pop $R1
    Call un.OrvaneRemoveLock
  ${Else}
    DetailPrint "Update: the log-on task is kept."
  ${EndIf}
FunctionEnd
