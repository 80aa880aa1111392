; The Windows installer, made by scripts/package-windows with Debian's makensis:
;   makensis -DSTAGE=folder -DOUTFILE=setup.exe -DPRODUCT_VERSION=0.0.0+26101101
;            -DFILE_VERSION=0.0.0.17773 -DBUILD_NUMBER=26101101 -DICON=program.ico
;            [-DSIGN_COMMAND="command %1"] vedurix_uploader.nsi
; STAGE holds the program folder as it is installed (vedurix_uploader.exe and
; everything beside it).
;
; Per user, without elevation, into the user's local programs folder. Each
; install goes into a folder of its own (build-NUMBER) beside the one in use,
; and only once it is complete are the shortcut, the uninstall entry and the
; start-with-Windows value turned to it; the older folders go last. An install
; that is killed half-way therefore leaves the build that ran before it, still
; complete and still the one that starts.
;
; Switches: /S (the toolkit's own) installs without a window. "/VERYSILENT"
; does the same and, when done, starts the installed program again: that is
; how the program's self-update runs it, together with "/SUPPRESSMSGBOXES"
; (a silent install shows no message box anyway) and "/NORESTART" (nothing
; here ever restarts the computer).
;
; A self-update (/VERYSILENT) never leaves the machine without the program.
; When it fails, whichever way (the program does not end in time, files
; cannot be written, the new build cannot be put in place), the build that
; was running, as the install entry named it before anything changed, is
; started again, and a note in the program's update folder ("failed-update":
; the release's build number, "install" and the reason) tells it why. When it
; succeeds, the new build is started and must say within two minutes that it
; is ready (it writes the file named by VEDURIX_READY_FILE); until then the
; build before stays on disk. When the new build ends first or stays silent,
; the shortcut, the install entry and the start-with-Windows value point back
; to the build before, which is started again with the note saying "start",
; and the new build's folder goes.
;
; Only folders the installer made are ever removed: each build folder (and
; the staging folder) holds the marker file BUILD_MARKER, and the install
; folder the marker INSTALL_FOLDER_MARKER when the installer made it (it is
; removed only when empty). A build folder without the marker is removed
; only when it is the one the install entry names.
;
; The uninstall entry runs the uninstaller in place (_?=), so that whoever
; starts it can wait for it: once it returns, the program, its entries and its
; shortcut are gone. Only the uninstaller itself and its folder are left for a
; moment: a copy of it in the temporary folder takes them away when it ends.
;
; Exit codes: 0 installed; 1 cancelled by the user; 2 failed; 3 the program
; was still running when the time to wait for it ran out; 4 the new build did
; not become ready and the build before was put back.

Target amd64-unicode
SetCompressor /SOLID lzma
; A file that cannot be written ends the install as a failure; silent, the
; toolkit would otherwise answer its own question with Ignore and go on.
AllowSkipFiles off
ManifestDPIAware true
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define APP_NAME "Vedurix uploader"
!define PUBLISHER "Vedurix"
!define EXE_NAME "vedurix_uploader.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VedurixUploader"
; The start-with-Windows values the program writes under these keys.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define RUN_VALUE "Vedurix Uploader"
; How long an install or uninstall waits for the program to end.
!define WAIT_MS 60000
!define POLL_MS 250
; How long a build started after a self-update has to become ready.
!define READY_MS 120000
!define READY_VARIABLE "VEDURIX_READY_FILE"
; The program's update folder, where a failed update leaves its note.
!define UPDATE_FOLDER "$LOCALAPPDATA\vedurix_uploader\updates"
!define FAILED_UPDATE_NOTE "failed-update"
!define BUILD_MARKER "vedurix-build.marker"
!define INSTALL_FOLDER_MARKER "vedurix-install.marker"

!ifdef SIGN_COMMAND
  ; The uninstaller is written into the installer, so it is signed on the way.
  !uninstfinalize '${SIGN_COMMAND}'
!endif

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
BrandingText "${APP_NAME} ${PRODUCT_VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP_NAME} installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PUBLISHER}. All rights reserved."
VIAddVersionKey /LANG=1033 "OriginalFilename" "vedurix_uploader-setup.exe"

Var VerySilent
; The folder of the build this install puts in place, and its name.
Var ProgramFolder
Var BuildFolder
; The staging folder's name (another when the user has one called staging).
Var Staging
; The install as the install entry named it before anything changed: its
; program, that program's folder, its version and its install folder.
Var PreviousProgram
Var PreviousFolder
Var PreviousVersion
Var PreviousLocation
; Why the install failed, for the note; and whether that was dealt with.
Var FailReason
Var FailedAlready
; The entries PointEntries writes: a build folder, its version, its install folder.
Var PointFolder
Var PointVersion
Var PointLocation
; A folder whose programs ProgramIsRunning looks for besides $INSTDIR.
Var AlsoWatch

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$ProgramFolder\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunProgram)"

!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; Swedish first: a system in neither language gets Swedish, as the program does.
!insertmacro MUI_LANGUAGE "Swedish"
!insertmacro MUI_LANGUAGE "English"

LangString WelcomeText ${LANG_SWEDISH} "Guiden installerar ${APP_NAME} ${PRODUCT_VERSION} för ditt användarkonto. Ingen administratörsbehörighet behövs.$\r$\n$\r$\nOm programmet körs får du stänga det först. Dina filer, inställningar och din inloggning finns kvar.$\r$\n$\r$\nKlicka på Installera för att fortsätta."
LangString WelcomeText ${LANG_ENGLISH} "This installs ${APP_NAME} ${PRODUCT_VERSION} for your user account. No administrator rights are needed.$\r$\n$\r$\nIf the program is running, you will be asked to close it first. Your files, settings and sign-in are kept.$\r$\n$\r$\nClick Install to continue."
LangString RunProgram ${LANG_SWEDISH} "Starta ${APP_NAME}"
LangString RunProgram ${LANG_ENGLISH} "Start ${APP_NAME}"
; The buttons' names come from the system's language, so the texts name none.
LangString StillRunning ${LANG_SWEDISH} "${APP_NAME} körs fortfarande.$\r$\n$\r$\nStäng programmet och försök sedan igen."
LangString StillRunning ${LANG_ENGLISH} "${APP_NAME} is still running.$\r$\n$\r$\nClose it, then try again."
LangString Waiting ${LANG_SWEDISH} "Väntar på att ${APP_NAME} ska stängas"
LangString Waiting ${LANG_ENGLISH} "Waiting for ${APP_NAME} to close"
LangString NotWritten ${LANG_SWEDISH} "Det gick inte att skriva programmets filer i $INSTDIR. Den tidigare versionen finns kvar."
LangString NotWritten ${LANG_ENGLISH} "The program's files could not be written in $INSTDIR. The previous version is still there."
LangString OldNotRemoved ${LANG_SWEDISH} "Den tidigare installationen i $PreviousLocation kunde inte tas bort helt. Ta bort den själv när ${APP_NAME} inte körs."
LangString OldNotRemoved ${LANG_ENGLISH} "The previous installation in $PreviousLocation could not be removed completely. Remove it yourself while ${APP_NAME} is not running."
LangString NotMoved ${LANG_SWEDISH} "Det gick inte att lägga den nya versionen på plats i $INSTDIR. Den tidigare versionen finns kvar."
LangString NotMoved ${LANG_ENGLISH} "The new version could not be put in place in $INSTDIR. The previous version is still there."
LangString NotInstalledHere ${LANG_SWEDISH} "${APP_NAME} verkar inte vara installerat här: $INSTDIR"
LangString NotInstalledHere ${LANG_ENGLISH} "${APP_NAME} does not seem to be installed here: $INSTDIR"

; Looks at every process but this one whose program lies in the folder $R8
; (a path ending in "\") or below it. $R7 = 0: sets $R9 to 1 when there is
; one, else to 0. $R7 = 1: ends each of them, and sets $R9 to 1 when one could
; not be ended.
!macro DefineProcessesIn prefix
Function ${prefix}ProcessesIn
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $R9 0
  StrLen $7 "$R8"
  System::Call 'kernel32::GetCurrentProcessId() i .r6'
  ; Room for 4096 process ids.
  System::Alloc 16384
  Pop $0
  System::Call 'kernel32::K32EnumProcesses(p r0, i 16384, *i .r1) i .r2'
  ${If} $2 <> 0
    IntOp $1 $1 / 4
    StrCpy $2 0
    ${DoWhile} $2 < $1
      IntOp $3 $2 * 4
      IntPtrOp $3 $0 + $3
      System::Call '*$3(i .r4)'
      IntOp $2 $2 + 1
      ${If} $4 = $6
        ${Continue}
      ${EndIf}
      ; PROCESS_QUERY_LIMITED_INFORMATION, and PROCESS_TERMINATE to end it.
      ${If} $R7 = 1
        System::Call 'kernel32::OpenProcess(i 0x1001, i 0, i r4) p .r5'
      ${Else}
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r5'
      ${EndIf}
      ${If} $5 P<> 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r4, *i ${NSIS_MAX_STRLEN}) i .r3'
        ${If} $3 <> 0
          StrCpy $4 $4 $7
          ; StrCmp compares without regard to case, as Windows paths do.
          ${If} $4 == "$R8"
            ${If} $R7 = 1
              System::Call 'kernel32::TerminateProcess(p r5, i 1) i .r3'
              ${If} $3 = 0
                StrCpy $R9 1
              ${EndIf}
            ${Else}
              StrCpy $R9 1
              System::Call 'kernel32::CloseHandle(p r5)'
              ${Break}
            ${EndIf}
          ${EndIf}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r5)'
      ${EndIf}
    ${Loop}
  ${EndIf}
  System::Free $0
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Sets $R9 to 1 when a process other than this one runs a program from
; $INSTDIR or a folder in it (or from $AlsoWatch, when set), else to 0.
Function ${prefix}ProgramIsRunning
  Push $R7
  Push $R8
  StrCpy $R7 0
  StrCpy $R8 "$INSTDIR\"
  Call ${prefix}ProcessesIn
  ${If} $R9 = 0
  ${AndIf} $AlsoWatch != ""
    StrCpy $R8 "$AlsoWatch\"
    Call ${prefix}ProcessesIn
  ${EndIf}
  Pop $R8
  Pop $R7
FunctionEnd

; Waits until no program from $INSTDIR runs. The program that starts a
; self-update ends right after starting it, so a short wait is normal. Silent,
; it gives up after the time limit with exit code 3; by hand, after a few
; seconds it asks the user to close the program. Meanwhile the page says
; what it waits for.
Function ${prefix}WaitForProgram
  Push $0
  StrCpy $0 0
  ${Do}
    Call ${prefix}ProgramIsRunning
    ${If} $R9 = 0
      ${Break}
    ${EndIf}
    ${If} $0 = 0
      DetailPrint "$(Waiting)"
    ${EndIf}
    ${If} ${Silent}
      ${If} $0 >= ${WAIT_MS}
        !insertmacro ${prefix}Fail 3 "the program that was running did not end"
      ${EndIf}
    ${ElseIf} $0 >= 3000
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 1
      Quit
      retry:
    ${EndIf}
    Sleep ${POLL_MS}
    IntOp $0 $0 + ${POLL_MS}
  ${Loop}
  Pop $0
FunctionEnd
!macroend

; Ends the install with an exit code: the update's failure is dealt with first.
!macro Fail code reason
  StrCpy $FailReason "${reason}"
  SetErrorLevel ${code}
  Call Failed
  Quit
!macroend
; The uninstaller just ends.
!macro un.Fail code reason
  SetErrorLevel ${code}
  Quit
!macroend

!insertmacro DefineProcessesIn ""
!insertmacro DefineProcessesIn "un."

; Starts the program at $0 without the ready file the new build was given.
Function StartPrevious
  System::Call 'kernel32::SetEnvironmentVariableW(w "${READY_VARIABLE}", p 0) i'
  ${If} ${FileExists} "$0"
    Exec '"$0"'
  ${EndIf}
FunctionEnd

; Leaves the note of a failed update, $1 being "install" or "start", for the
; build that is started again to report and show.
Function WriteFailureNote
  Push $2
  CreateDirectory "${UPDATE_FOLDER}"
  ClearErrors
  FileOpen $2 "${UPDATE_FOLDER}\${FAILED_UPDATE_NOTE}" w
  ${IfNot} ${Errors}
    FileWrite $2 "${BUILD_NUMBER}$\r$\n$1$\r$\n$FailReason$\r$\n"
    FileClose $2
  ${EndIf}
  Pop $2
FunctionEnd

; A failed install: by hand it says so; a self-update leaves its note and
; starts the build that was running, so the machine is never left without it.
Function Failed
  ${If} $FailedAlready = 1
    Return
  ${EndIf}
  StrCpy $FailedAlready 1
  ${If} $VerySilent = 1
    Push $0
    Push $1
    StrCpy $1 "install"
    Call WriteFailureNote
    StrCpy $0 $PreviousProgram
    Call StartPrevious
    Pop $1
    Pop $0
  ${EndIf}
FunctionEnd

; Whatever else ends the install as a failure (a file that cannot be written
; aborts it) is an update's failure too.
Function .onInstFailed
  ${If} $FailReason == ""
    StrCpy $FailReason "the installer stopped: a file could not be written"
  ${EndIf}
  ; A half-unpacked build takes room that a full disk needs back.
  ${If} $Staging != ""
    SetOutPath "$TEMP"
    RMDir /r "$INSTDIR\$Staging"
  ${EndIf}
  SetErrorLevel 2
  Call Failed
FunctionEnd

; Whether the folder $R8 in $INSTDIR is one of the installer's: $R9 1 or 0.
!macro IsOurs folder
  StrCpy $R9 0
  ${If} ${FileExists} "${folder}\${BUILD_MARKER}"
    StrCpy $R9 1
  ${ElseIf} "${folder}" == "$PreviousFolder"
    StrCpy $R9 1
  ${EndIf}
!macroend

; Removes the installer's build folders in the install folder $R6 except the
; one named $BuildFolder and, while $R5 is 1, the one named by $PreviousFolder;
; and its staging folders. A folder still in use stays and goes with the next
; install; a folder without the installer's marker is the user's and stays.
!macro DefineRemoveBuildFolders prefix
Function ${prefix}RemoveBuildFolders
  Push $0
  Push $1
  Push $R9
  FindFirst $0 $1 "$R6\build-*"
  ${DoWhile} $1 != ""
    ${If} $1 != $BuildFolder
    ${OrIf} $R6 != $INSTDIR
      !insertmacro IsOurs "$R6\$1"
      ${If} $R9 = 1
      ${AndIf} $R5 = 1
      ${AndIf} "$R6\$1" == "$PreviousFolder"
        StrCpy $R9 0
      ${EndIf}
      ${If} $R9 = 1
        RMDir /r "$R6\$1"
      ${EndIf}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  FindFirst $0 $1 "$R6\staging*"
  ${DoWhile} $1 != ""
    ${If} ${FileExists} "$R6\$1\${BUILD_MARKER}"
      RMDir /r "$R6\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  Pop $R9
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro DefineRemoveBuildFolders ""
!insertmacro DefineRemoveBuildFolders "un."

; Removes the install folder $R6 when the installer made it and it is empty.
!macro DefineRemoveInstallFolder prefix
Function ${prefix}RemoveInstallFolder
  ${If} ${FileExists} "$R6\${INSTALL_FOLDER_MARKER}"
    Delete "$R6\${INSTALL_FOLDER_MARKER}"
    RMDir "$R6"
    ; Not empty: the marker stays, for the next uninstall.
    ${If} ${FileExists} "$R6\*.*"
      FileOpen $R9 "$R6\${INSTALL_FOLDER_MARKER}" w
      FileClose $R9
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DefineRemoveInstallFolder ""
!insertmacro DefineRemoveInstallFolder "un."

; Points the shortcut, the install entry and (when the user turned it on)
; start with Windows at the build in $PointFolder of version $PointVersion in
; the install folder $PointLocation.
Function PointEntries
  SetOutPath "$PointFolder"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$PointFolder\${EXE_NAME}"
  SetOutPath "$INSTDIR"
  ${GetSize} "$PointFolder" "/S=0K" $R0 $R1 $R2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "$PointVersion"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$PointFolder\${EXE_NAME},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$PointLocation"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
  ; Run in place (_?=, which must come last), so that whoever starts it can
  ; wait for the uninstall to end; a copy of itself takes the uninstaller and
  ; its folder away once it has ended.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$PointFolder\uninstall.exe" _?=$PointFolder'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$PointFolder\uninstall.exe" /S _?=$PointFolder'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; Start with Windows, when the user turned it on, follows; the same text as
  ; the program writes.
  ReadRegStr $R0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $R0 != ""
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$PointFolder\${EXE_NAME}" startMinimized'
  ${EndIf}
FunctionEnd

; After a self-update: starts the new build and waits for it to say it is
; ready. When it ends first, or stays silent for READY_MS, the build before
; comes back.
Function StartAndWatch
  InitPluginsDir
  Delete "$PLUGINSDIR\ready"
  System::Call 'kernel32::SetEnvironmentVariableW(w "${READY_VARIABLE}", w "$PLUGINSDIR\ready") i'
  Exec '"$ProgramFolder\${EXE_NAME}"'
  ${If} $PreviousFolder == ""
    Return
  ${EndIf}
  StrCpy $R8 "$ProgramFolder\"
  StrCpy $R7 0
  StrCpy $FailReason ""
  ; Two minutes by the clock, however long each look at the processes takes.
  System::Call 'kernel32::GetTickCount() i .R3'
  ${Do}
    System::Call 'kernel32::GetTickCount() i .R4'
    IntOp $R4 $R4 - $R3
    ${If} ${FileExists} "$PLUGINSDIR\ready"
      Return
    ${EndIf}
    Call ProcessesIn
    ${If} $R9 = 0
      ; It may have said so just before it ended.
      ${If} ${FileExists} "$PLUGINSDIR\ready"
        Return
      ${EndIf}
      StrCpy $FailReason "the new build ended before it was ready"
      ${Break}
    ${EndIf}
    ${If} $R4 >= ${READY_MS}
      StrCpy $FailReason "the new build was not ready within 2 minutes"
      StrCpy $R7 1
      Call ProcessesIn
      ${Break}
    ${EndIf}
    Sleep ${POLL_MS}
  ${Loop}

  ; Back to the build before, everywhere the new one had taken its place.
  StrCpy $PointFolder $PreviousFolder
  StrCpy $PointVersion $PreviousVersion
  StrCpy $PointLocation $PreviousLocation
  Call PointEntries
  StrCpy $FailedAlready 1
  StrCpy $1 "start"
  Call WriteFailureNote
  StrCpy $0 $PreviousProgram
  Call StartPrevious
  ; The new build's folder goes once nothing runs from it (a program that
  ; has just ended may hold its files a moment longer).
  StrCpy $R7 0
  StrCpy $R4 0
  ${Do}
    Call ProcessesIn
    ${If} $R9 = 0
      RMDir /r "$ProgramFolder"
      ${IfNot} ${FileExists} "$ProgramFolder\*.*"
        ${Break}
      ${EndIf}
    ${EndIf}
    ${If} $R4 >= ${WAIT_MS}
      ${Break}
    ${EndIf}
    Sleep ${POLL_MS}
    IntOp $R4 $R4 + ${POLL_MS}
  ${Loop}
  SetErrorLevel 4
  Quit
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $FailedAlready 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    StrCpy $VerySilent 1
    SetSilent silent
  ${EndIf}
  ; The install as it is now, before anything changes: the build to start
  ; again when this one fails.
  ReadRegStr $PreviousLocation HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $PreviousVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $PreviousProgram HKCU "${UNINSTALL_KEY}" "DisplayIcon"
  ${If} $PreviousProgram != ""
    StrCpy $R2 $PreviousProgram "" -2
    ${If} $R2 == ",0"
      StrCpy $PreviousProgram $PreviousProgram -2
    ${EndIf}
    ${GetParent} "$PreviousProgram" $PreviousFolder
  ${EndIf}
  ${IfNot} ${FileExists} "$PreviousProgram"
    StrCpy $PreviousProgram ""
    StrCpy $PreviousFolder ""
  ${EndIf}
  ; An update goes where the previous install is (a /D= given by hand wins).
  ${If} $PreviousLocation != ""
  ${AndIf} $INSTDIR == "$LOCALAPPDATA\Programs\${APP_NAME}"
    StrCpy $INSTDIR $PreviousLocation
  ${EndIf}
  ; A program still running from the previous place is waited for too.
  ${If} $PreviousLocation != $INSTDIR
    StrCpy $AlsoWatch $PreviousLocation
  ${EndIf}
FunctionEnd

Section
  Call WaitForProgram

  ; The install folder is marked as the installer's when it makes it (or
  ; when it is the usual one, which earlier installers made).
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
  ${OrIf} $INSTDIR == "$LOCALAPPDATA\Programs\${APP_NAME}"
    CreateDirectory "$INSTDIR"
    ${IfNot} ${FileExists} "$INSTDIR\${INSTALL_FOLDER_MARKER}"
      FileOpen $R0 "$INSTDIR\${INSTALL_FOLDER_MARKER}" w
      FileClose $R0
    ${EndIf}
  ${EndIf}

  ; Everything is unpacked beside the build in use first, in a staging folder
  ; of the installer's own: one the user made under that name stays theirs.
  StrCpy $Staging "staging"
  StrCpy $R0 1
  ${While} ${FileExists} "$INSTDIR\$Staging"
    ${If} ${FileExists} "$INSTDIR\$Staging\${BUILD_MARKER}"
      RMDir /r "$INSTDIR\$Staging"
      ${IfNot} ${FileExists} "$INSTDIR\$Staging"
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $R0 $R0 + 1
    StrCpy $Staging "staging-$R0"
  ${EndWhile}
  ClearErrors
  SetOutPath "$INSTDIR\$Staging"
  ; The marker first, so that even a half-unpacked folder is known as ours.
  FileOpen $R0 "$INSTDIR\$Staging\${BUILD_MARKER}" w
  FileWrite $R0 "${BUILD_NUMBER}$\r$\n"
  FileClose $R0
  File /r "${STAGE}\*.*"
  ${If} ${Errors}
    SetOutPath "$INSTDIR"
    RMDir /r "$INSTDIR\$Staging"
    MessageBox MB_OK|MB_ICONSTOP "$(NotWritten)" /SD IDOK
    !insertmacro Fail 2 "the program's files could not be written"
  ${EndIf}
  WriteUninstaller "$INSTDIR\$Staging\uninstall.exe"
  ${If} ${Errors}
    SetOutPath "$INSTDIR"
    RMDir /r "$INSTDIR\$Staging"
    MessageBox MB_OK|MB_ICONSTOP "$(NotWritten)" /SD IDOK
    !insertmacro Fail 2 "the uninstaller could not be written"
  ${EndIf}

  ; The same build installed again goes in place of its folder; a folder of
  ; the user's under that name keeps its name, and the build takes another.
  StrCpy $BuildFolder "build-${BUILD_NUMBER}"
  StrCpy $R0 1
  ${While} ${FileExists} "$INSTDIR\$BuildFolder\*.*"
    !insertmacro IsOurs "$INSTDIR\$BuildFolder"
    ${If} $R9 = 1
      ${Break}
    ${EndIf}
    IntOp $R0 $R0 + 1
    StrCpy $BuildFolder "build-${BUILD_NUMBER}-$R0"
  ${EndWhile}
  ; Out of the folder before it is renamed.
  SetOutPath "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\$BuildFolder\*.*"
    RMDir /r "$INSTDIR\$BuildFolder.replaced"
    ClearErrors
    Rename "$INSTDIR\$BuildFolder" "$INSTDIR\$BuildFolder.replaced"
    ${If} ${Errors}
      RMDir /r "$INSTDIR\$Staging"
      MessageBox MB_OK|MB_ICONSTOP "$(NotMoved)" /SD IDOK
      !insertmacro Fail 2 "the installed build could not be moved aside"
    ${EndIf}
    ; Nothing to go back to: the build before is this same build.
    ${If} "$INSTDIR\$BuildFolder" == $PreviousFolder
      StrCpy $PreviousFolder ""
    ${EndIf}
  ${EndIf}
  StrCpy $R0 0
  ${Do}
    ClearErrors
    Rename "$INSTDIR\$Staging" "$INSTDIR\$BuildFolder"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $R0 $R0 + 1
    ${If} $R0 >= 20
      ${If} ${FileExists} "$INSTDIR\$BuildFolder.replaced\*.*"
        Rename "$INSTDIR\$BuildFolder.replaced" "$INSTDIR\$BuildFolder"
      ${EndIf}
      MessageBox MB_OK|MB_ICONSTOP "$(NotMoved)" /SD IDOK
      !insertmacro Fail 2 "the new build could not be put in place"
    ${EndIf}
    Sleep ${POLL_MS}
  ${Loop}
  RMDir /r "$INSTDIR\$BuildFolder.replaced"
  StrCpy $ProgramFolder "$INSTDIR\$BuildFolder"

  ; From here on the new build is the one that starts.
  StrCpy $PointFolder $ProgramFolder
  StrCpy $PointVersion "${PRODUCT_VERSION}"
  StrCpy $PointLocation $INSTDIR
  Call PointEntries
  SetOutPath "$ProgramFolder"

  ; The build before stays until the new one has proved itself.
  StrCpy $R6 $INSTDIR
  StrCpy $R5 1
  ${If} $VerySilent <> 1
    StrCpy $R5 0
  ${EndIf}
  Call RemoveBuildFolders
  ${If} $VerySilent = 1
    Call StartAndWatch
  ${EndIf}
  ; It has: what is left of the build before goes, and an install in another
  ; place goes whole.
  StrCpy $R5 0
  Call RemoveBuildFolders
  ${If} $PreviousLocation != ""
  ${AndIf} $PreviousLocation != $INSTDIR
    StrCpy $R6 $PreviousLocation
    Call RemoveBuildFolders
    Call RemoveInstallFolder
    ${If} ${FileExists} "$PreviousFolder\*.*"
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(OldNotRemoved)" /SD IDOK
    ${EndIf}
  ${EndIf}
SectionEnd

; After an uninstall run in place: takes away the uninstaller left in the
; build folder $INSTDIR once the process that ran it has ended, then that
; folder and the install folder when they are empty. Runs from a copy in the
; temporary folder; whatever is still held after the wait goes at the next
; restart.
Function un.RemoveLeftUninstaller
  StrCpy $R4 0
  ${Do}
    Delete "$INSTDIR\uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
      ${Break}
    ${EndIf}
    ${If} $R4 >= ${WAIT_MS}
      Delete /REBOOTOK "$INSTDIR\uninstall.exe"
      RMDir /REBOOTOK "$INSTDIR"
      Return
    ${EndIf}
    Sleep ${POLL_MS}
    IntOp $R4 $R4 + ${POLL_MS}
  ${Loop}
  RMDir "$INSTDIR"
  ${GetParent} "$INSTDIR" $R6
  Call un.RemoveInstallFolder
FunctionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LEFTOVER" $R1
  ${IfNot} ${Errors}
    Call un.RemoveLeftUninstaller
    SetErrorLevel 0
    Quit
  ${EndIf}
  ; The uninstaller sits in the build folder; the install folder is its parent.
  ${GetFileName} "$INSTDIR" $R0
  StrCpy $R0 $R0 6
  ${If} $R0 != "build-"
    MessageBox MB_OK|MB_ICONSTOP "$(NotInstalledHere)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; The build folder the uninstaller came from is the installer's, marked or not.
  StrCpy $PreviousFolder $INSTDIR
  ${GetParent} "$INSTDIR" $INSTDIR
FunctionEnd

; Takes away what the installer and the program's start-with-Windows setting
; put there, and nothing else: the database and files in Documents, the
; sealed session, the logs, the downloaded updates and the map's tile cache
; are the user's, and so is every folder the installer did not make.
Section Uninstall
  Call un.WaitForProgram
  SetOutPath "$TEMP"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  StrCpy $BuildFolder ""
  StrCpy $R6 $INSTDIR
  StrCpy $R5 0
  Call un.RemoveBuildFolders
  Call un.RemoveInstallFolder
  ; Run in place, this uninstaller is still there and keeps its folder: a
  ; copy of it (the toolkit starts an uninstaller from the temporary folder)
  ; waits for this process to end and takes both away.
  ${If} ${FileExists} "$PreviousFolder\uninstall.exe"
    Exec '"$PreviousFolder\uninstall.exe" /S /LEFTOVER'
  ${EndIf}
SectionEnd
