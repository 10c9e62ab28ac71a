// The application object the dialogs run in, and work handed to the main thread.
// Creating the application, whoever does it, puts the dialogs behind the
// host's user-interface seam (InstallDialogInterface, dialog/Dialog.h): a
// program that links the dialog library and runs an application has them.
#pragma once

#include <functional>

// Makes sure a QApplication exists: the host's own when it has one, else one
// the plug-in creates and keeps for the rest of its load. False when the host
// runs a plain core application, in which no window can be shown, and when
// there is none and no display can be opened (a stale DISPLAY included).
bool EnsureApplication();

// Whether a window can reach a person: false without a graphical
// application and on the platforms that draw nowhere ("offscreen",
// "minimal"), where nobody could end a modal run.
bool WindowsReachTheUser();
// True when the dialogs would run in an application of the plug-in's own on
// a platform that draws nowhere: no window shown there could ever be closed.
// A host's own application drives its windows itself (false).
bool NoOneCanCloseAWindow();

// Runs `fn` later on the main thread, inside whatever event loop (a modal
// dialog's included) runs there. Without an application it is dropped.
void PostToMain(std::function<void()> fn);

// True on the thread that runs the application's event loop (or when there
// is no application yet, the calling thread counts as the main one).
bool OnMainThread();

// Number formatting and parsing independent of the user's locale.
#include <QString>
// "%d" of v truncated toward zero (clamped to the int range).
QString FormatInt(float v);
// "%0.2f" of v.
QString FormatFloat2(float v);
// The text read as one number (spaces around it allowed); false when it is
// anything else: empty, "abc", "7x", "1,5".
bool ParseNumberText(const QString& text, float* out);

// The system font at the small control size, from a widget's font.
class QFont;
QFont SmallControlFont(const QFont& base);

// The custom controls' actions: the method named `selector` (a slot taking
// the sender, QObject*) is invoked on `target` with `sender`. False when there
// is no selector, no target, or the target has no such slot.
class QObject;
bool TNQSendAction(const char* selector, QObject* target, QObject* sender);

// The system beep; the count lets tests see that a correction was announced.
void TNQBeep();
int TNQBeepCount();

// Whether any application object (graphical or not) exists.
bool QCoreApplicationExists();

// Keyboard and mouse conventions of the dialogs' controls.
class QKeyEvent;
class QMouseEvent;
class QWidget;
// Return, Enter and Escape: keys a value field handles on key-up.
bool IsFieldKey(const QKeyEvent* e);
// A right click, or a left click with Ctrl (the platform's Control-click).
bool IsSecondaryClick(const QMouseEvent* e);
// The value field being edited in the window (the line edit holding its
// focus), or null.
QWidget* FieldBeingEditedIn(QWidget* window);
// Abandons the edit: the field gets an Escape key-up (it shows its value
// again) and loses the focus.
void AbandonEdit(QWidget* field);
