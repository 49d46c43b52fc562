; The setup program of the Korvu speech card driver, vazaver.jls (built by tools/setup.sh).
;
;   makensis -WX -DRELEASE=1.0.0 -DSTAGE=<folder> -DOUTFILE=<file.exe> [-DSIGN=<command>] setup.nsi
;
; <folder> holds the files as they are installed: vazaver.jls, vazaver-sample.ini,
; vazaver-INSTALL.txt and vazaver-CHANGES.txt. SIGN, when given, is run on the uninstaller and on
; the setup program, with %1 for the file.
;
; Only standard Windows dialogs, which screen readers read: the classic user interface without
; images, static texts for every page, and the keyboard reaches every control. Four pages: what is
; installed, the folder, the installation, the end.
;
; Every file goes in under a name that starts with vazaver, so nothing of another driver in the
; same folder is touched. The driver is replaced by renames only, which work while a screen reader
; has it loaded:
;   1. the new driver is written as vazaver.jls.new;
;   2. a backup from an earlier upgrade, vazaver.jls.old, is moved aside to vazaver.jls.old.N;
;   3. the driver in place becomes the backup vazaver.jls.old;
;   4. vazaver.jls.new becomes vazaver.jls;
;   5. the backup moved aside is deleted, or at the next restart when a process still holds it.
; When a step fails, the steps before it are undone in reverse, so the folder is as it was.
; A settings file vazaver.ini is never written: the sample has a name of its own.
;
; Exit status: 0 installed, 1 cancelled by the user, 2 failed (the reason is on the installation
; page and in %TEMP%\vazaver-setup.log). The uninstaller: 0 removed, 1 cancelled, 2 failed.

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma
XPStyle on

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!ifndef RELEASE | STAGE | OUTFILE
  !error "define RELEASE, STAGE and OUTFILE"
!endif

!define PRODUCT "vazaver"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vazaver"
!define UNINSTALLER "vazaver-uninstall.exe"
; The folder proposed when there was no installation before: INSTALL.txt's example.
!define DEFAULT_DIR "$PROGRAMFILES\Screen Reader\Drivers"

Name "vazaver ${RELEASE}"
OutFile "${OUTFILE}"
; No folder of its own: /D=, the last installation's, or in the dialog the example (see .onInit).
InstallDir ""
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "vazaver ${RELEASE}"
ShowInstDetails show
ShowUninstDetails show
AutoCloseWindow false
SpaceTexts none
; The system's colours in the installation log, as high-contrast settings set them.
InstallColors /windows
UninstallText "This removes vazaver ${RELEASE}, the Korvu speech card driver, from the folder below. Your own files there, such as vazaver.ini, stay." \
  "Folder:"

!ifdef SIGN
  !finalize '${SIGN}' = 0
  !uninstfinalize '${SIGN}' = 0
!endif

VIProductVersion "${RELEASE}.0"
VIFileVersion "${RELEASE}.0"
VIAddVersionKey /LANG=1033 ProductName "vazaver"
VIAddVersionKey /LANG=1033 ProductVersion "${RELEASE}"
VIAddVersionKey /LANG=1033 FileVersion "${RELEASE}"
VIAddVersionKey /LANG=1033 FileDescription "Setup of vazaver, the Korvu speech card driver"
VIAddVersionKey /LANG=1033 LegalCopyright "vazaver developers"

Var InUse        ; the driver in place was loaded by a process: 1
Var HadDriver    ; a vazaver.jls was there before: 1
Var Aside        ; the name an earlier backup was moved aside to, or empty
Var FolderMade   ; the setup made the folder: 1
Var Log          ; handle of %TEMP%\vazaver-setup.log
Var Dialog
Var Label

; A line on the installation page and in the log.
!macro Say text
  DetailPrint "${text}"
  ${If} $Log != ""
    FileWrite $Log "${text}$\r$\n"
  ${EndIf}
!macroend
!define Say "!insertmacro Say"

; Ends the installation as failed (exit status 2), with the reason.
!macro Fail text
  ${Say} "${text}"
  ${Say} "Nothing was changed in the folder. The installation failed."
  FileClose $Log
  StrCpy $Log ""
  SetErrorLevel 2
  Abort "${text}"
!macroend
!define Fail "!insertmacro Fail"

PageEx custom
  Caption ": What is installed"
  PageCallbacks AboutShow
PageExEnd
PageEx directory
  DirText "Choose the folder from which your screen reader loads its synthesizer drivers, the folder that holds its other .jls files." \
    "Driver folder" "B&rowse..." "Choose your screen reader's driver folder, the one with its .jls files."
  PageCallbacks "" HideIcon DirectoryLeave
PageExEnd
PageEx instfiles
  PageCallbacks "" HideIcon
PageExEnd
PageEx custom
  Caption ": Done"
  PageCallbacks EndShow
PageExEnd

UninstPage uninstConfirm "" un.HideIcon
UninstPage instfiles "" un.HideIcon

; The standard pages show the setup program's icon: hidden, so that a page holds text and
; controls only.
!macro HideIconFunction prefix
  Function ${prefix}HideIcon
    FindWindow $0 "#32770" "" $HWNDPARENT
    StrCpy $1 0
    ${Do}
      FindWindow $1 "Static" "" $0 $1
      ${If} $1 == 0
        ${Break}
      ${EndIf}
      System::Call "user32::GetWindowLongW(p r1, i -16) i .r2"
      IntOp $2 $2 & 0x1F
      ${If} $2 == 3 ; SS_ICON
        ShowWindow $1 ${SW_HIDE}
      ${EndIf}
    ${Loop}
  FunctionEnd
!macroend
!insertmacro HideIconFunction ""
!insertmacro HideIconFunction "un."

Function .onInit
  StrCpy $Log ""
  ; $INSTDIR is empty unless /D= gave a folder or there was an installation before.
  ${If} $INSTDIR == ""
    ${If} ${Silent}
      FileOpen $Log "$TEMP\vazaver-setup.log" w
      FileWrite $Log "No driver folder given: run the setup with /S /D=<the screen reader's driver folder>.$\r$\n"
      FileClose $Log
      SetErrorLevel 2
      Quit
    ${EndIf}
    StrCpy $INSTDIR "${DEFAULT_DIR}"
  ${EndIf}
FunctionEnd

Function AboutShow
  nsDialogs::Create 1018
  Pop $Dialog
  ${NSD_CreateLabel} 0 0 100% 24u "This installs vazaver ${RELEASE}, the driver through which a screen reader speaks with a Korvu hardware speech card."
  Pop $Label
  ${NSD_CreateLabel} 0 30u 100% 24u "It puts the driver vazaver.jls into your screen reader's driver folder, with its notes and a sample settings file."
  Pop $Label
  ${NSD_CreateLabel} 0 60u 100% 24u "An earlier vazaver.jls there is kept as vazaver.jls.old. Your own settings file vazaver.ini is left as it is."
  Pop $Label
  ${NSD_CreateLabel} 0 90u 100% 24u "Your screen reader can keep running. The new driver speaks from the screen reader's next start."
  Pop $Label
  nsDialogs::Show
FunctionEnd

Function DirectoryLeave
  ; Another synthesizer driver in the folder shows it is the screen reader's driver folder.
  StrCpy $0 ""
  ClearErrors
  FindFirst $1 $2 "$INSTDIR\*.jls"
  ${DoWhile} $2 != ""
    ${If} $2 != "vazaver.jls"
      StrCpy $0 "found"
      ${Break}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  ${If} $0 == ""
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "The folder $INSTDIR holds no other synthesizer driver, no other .jls file.$\r$\nIs it really the folder from which your screen reader loads its drivers?" \
      IDYES +2
    Abort
  ${EndIf}
FunctionEnd

; Undoes steps 2 and 3 of the replacement after a later step failed.
Function RestoreBackups
  ${If} ${FileExists} "$INSTDIR\vazaver.jls.old"
  ${AndIfNot} ${FileExists} "$INSTDIR\vazaver.jls"
  ${AndIf} $HadDriver == 1
    Rename "$INSTDIR\vazaver.jls.old" "$INSTDIR\vazaver.jls"
  ${EndIf}
  ${If} $Aside != ""
    Rename "$INSTDIR\$Aside" "$INSTDIR\vazaver.jls.old"
  ${EndIf}
  Delete "$INSTDIR\vazaver.jls.new"
FunctionEnd

Section "vazaver"
  FileOpen $Log "$TEMP\vazaver-setup.log" w
  StrCpy $InUse 0
  StrCpy $HadDriver 0
  StrCpy $Aside ""
  ${Say} "Installing vazaver ${RELEASE} into $INSTDIR."

  ; Whether the setup made the folder, kept from the first installation into it.
  ReadRegDWORD $FolderMade HKLM "${UNINST_KEY}" "FolderMadeBySetup"
  ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    StrCpy $FolderMade 0
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $FolderMade 1
    CreateDirectory "$INSTDIR"
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
      ${Fail} "The folder $INSTDIR cannot be made. Choose another, or run the setup as administrator."
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"

  ; 1. The new driver beside the old one. A plain File over a loaded driver would fail and leave
  ; the old one, so the driver is never written over.
  Delete "$INSTDIR\vazaver.jls.new"
  ClearErrors
  SetOverwrite on
  File "/oname=vazaver.jls.new" "${STAGE}\vazaver.jls"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\vazaver.jls.new"
    Delete "$INSTDIR\vazaver.jls.new"
    ${Fail} "The new driver cannot be written into $INSTDIR as vazaver.jls.new. The folder may be write-protected, or need administrator rights."
  ${EndIf}

  ${If} ${FileExists} "$INSTDIR\vazaver.jls"
    StrCpy $HadDriver 1
    ; A loaded driver cannot be opened for writing.
    ClearErrors
    FileOpen $0 "$INSTDIR\vazaver.jls" a
    ${If} ${Errors}
      StrCpy $InUse 1
    ${Else}
      FileClose $0
    ${EndIf}

    ; 2. The backup of an earlier upgrade moves aside; it may still be loaded.
    ${If} ${FileExists} "$INSTDIR\vazaver.jls.old"
      StrCpy $0 1
      ${DoWhile} ${FileExists} "$INSTDIR\vazaver.jls.old.$0"
        IntOp $0 $0 + 1
      ${Loop}
      ClearErrors
      Rename "$INSTDIR\vazaver.jls.old" "$INSTDIR\vazaver.jls.old.$0"
      ${If} ${Errors}
        Delete "$INSTDIR\vazaver.jls.new"
        ${Fail} "The earlier backup vazaver.jls.old cannot be replaced."
      ${EndIf}
      StrCpy $Aside "vazaver.jls.old.$0"
    ${EndIf}

    ; 3. The driver in place becomes the backup.
    ClearErrors
    Rename "$INSTDIR\vazaver.jls" "$INSTDIR\vazaver.jls.old"
    ${If} ${Errors}
      Call RestoreBackups
      ${Fail} "The driver in place, vazaver.jls, cannot be renamed to vazaver.jls.old."
    ${EndIf}
  ${EndIf}

  ; 4. The new driver takes its place.
  ClearErrors
  Rename "$INSTDIR\vazaver.jls.new" "$INSTDIR\vazaver.jls"
  ${If} ${Errors}
    Call RestoreBackups
    ${Fail} "The new driver cannot be put in place of vazaver.jls; the old driver is back."
  ${EndIf}

  ; 5. The earlier backup goes, now or at the next restart.
  ${If} $Aside != ""
    ClearErrors
    Delete "$INSTDIR\$Aside"
    ${If} ${Errors}
      Delete /REBOOTOK "$INSTDIR\$Aside"
      ${Say} "The earlier backup is still in use. It is deleted when Windows restarts."
    ${EndIf}
  ${EndIf}

  File "${STAGE}\vazaver-sample.ini"
  File "${STAGE}\vazaver-INSTALL.txt"
  File "${STAGE}\vazaver-CHANGES.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Windows' list of installed programs.
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "vazaver, Korvu speech card driver"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${RELEASE}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "vazaver developers"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${If} $FolderMade == 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "FolderMadeBySetup" 1
  ${Else}
    DeleteRegValue HKLM "${UNINST_KEY}" "FolderMadeBySetup"
  ${EndIf}
  StrCpy $1 0
  ${ForEach} $2 1 6 + 1
    ${Select} $2
      ${Case} 1
        StrCpy $3 "vazaver.jls"
      ${Case} 2
        StrCpy $3 "vazaver.jls.old"
      ${Case} 3
        StrCpy $3 "vazaver-sample.ini"
      ${Case} 4
        StrCpy $3 "vazaver-INSTALL.txt"
      ${Case} 5
        StrCpy $3 "vazaver-CHANGES.txt"
      ${CaseElse}
        StrCpy $3 "${UNINSTALLER}"
    ${EndSelect}
    ${GetSize} "$INSTDIR" "/M=$3 /S=0B /G=0" $4 $5 $6
    ${If} $4 != ""
      IntOp $1 $1 + $4
    ${EndIf}
  ${Next}
  IntOp $1 $1 + 1023
  IntOp $1 $1 / 1024
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $1

  ${If} $HadDriver == 1
    ${Say} "The previous driver is kept as vazaver.jls.old."
  ${EndIf}
  ${If} $InUse == 1
    ${Say} "The screen reader was using the previous driver. It goes on speaking with it until it is restarted. The new driver speaks from its next start."
  ${EndIf}
  ${Say} "vazaver ${RELEASE} is installed."
  FileClose $Log
  StrCpy $Log ""
SectionEnd

Function EndShow
  nsDialogs::Create 1018
  Pop $Dialog
  ${NSD_CreateLabel} 0 0 100% 24u "vazaver ${RELEASE} is installed in $INSTDIR."
  Pop $Label
  ${If} $InUse == 1
    StrCpy $0 "The screen reader is still using the previous driver. It speaks with it until you restart the screen reader. From then on it uses the new one."
  ${Else}
    StrCpy $0 "The screen reader uses the new driver from its next start."
  ${EndIf}
  ${NSD_CreateLabel} 0 30u 100% 24u "$0"
  Pop $Label
  ${If} $HadDriver == 1
    StrCpy $0 "The previous driver is kept as vazaver.jls.old. The notes are in vazaver-INSTALL.txt."
  ${Else}
    StrCpy $0 "The notes are in vazaver-INSTALL.txt, in the same folder."
  ${EndIf}
  ${NSD_CreateLabel} 0 60u 100% 24u "$0"
  Pop $Label
  ${NSD_CreateLabel} 0 90u 100% 24u "To remove the driver, use Windows' list of installed programs."
  Pop $Label
  GetDlgItem $0 $HWNDPARENT 2
  EnableWindow $0 0
  GetDlgItem $0 $HWNDPARENT 3
  ShowWindow $0 0
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:&Close"
  nsDialogs::Show
FunctionEnd

; --- The uninstaller ---------------------------------------------------------------------------

; Deletes a file the setup put there, now or at the next restart when a process holds it.
!macro Remove name
  ${If} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    Delete "$INSTDIR\${name}"
    ${If} ${Errors}
      Delete /REBOOTOK "$INSTDIR\${name}"
      DetailPrint "${name} is in use. It is deleted when Windows restarts."
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  ReadRegDWORD $9 HKLM "${UNINST_KEY}" "FolderMadeBySetup"
  !insertmacro Remove "vazaver.jls"
  !insertmacro Remove "vazaver.jls.old"
  !insertmacro Remove "vazaver.jls.new"
  ${ForEach} $0 1 99 + 1
    !insertmacro Remove "vazaver.jls.old.$0"
  ${Next}
  !insertmacro Remove "vazaver-sample.ini"
  !insertmacro Remove "vazaver-INSTALL.txt"
  !insertmacro Remove "vazaver-CHANGES.txt"
  !insertmacro Remove "${UNINSTALLER}"
  DeleteRegKey HKLM "${UNINST_KEY}"
  ${If} $9 == 1
    RMDir /REBOOTOK "$INSTDIR"
  ${EndIf}
  DetailPrint "vazaver is removed. Your own files in $INSTDIR, such as vazaver.ini, are left as they were."
SectionEnd
