// Modal message dialogs (information, warning, error, and the Yes/No confirmation).
// UI thread only. Tests replace the dialog with a hook so that nothing blocks: the hook
// receives what would have been shown and returns the button that was "pressed".
#pragma once

#include <QString>
#include <functional>

enum class TMsgDlgType { mtInformation, mtWarning, mtError, mtConfirmation };

enum TMsgDlgBtn : unsigned { mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2 };

// The result: the flag of the button pressed (mbYes, mbNo, mbOK), or 0 when dismissed.
unsigned MessageDlg(const QString& msg, TMsgDlgType type, unsigned buttons);

// Replaces the real dialog (pass an empty function to restore it).
using TMessageDlgHook = std::function<unsigned(const QString& msg, TMsgDlgType type,
                                               unsigned buttons)>;
void SetMessageDlgHook(TMessageDlgHook hook);
