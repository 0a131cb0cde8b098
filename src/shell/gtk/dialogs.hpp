// Native dialogs of the dialog plug-in; answered from their response
// callbacks. NORVU_TEST_DIALOGS swaps them for the scripted answerer.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "json/value.hpp"

namespace norvu::shell {

// done(ok, json_or_error_text)
using DialogDone = std::function<void(bool ok, std::string)>;

class DialogService {
 public:
  virtual ~DialogService() = default;
  // kind: open, save, message, ask, confirm; args: the command's arguments.
  virtual void present(const std::string& kind, const json::Value& args, DialogDone done) = 0;
};

std::unique_ptr<DialogService> make_gtk_dialogs(std::function<GtkWindow*()> parent);
std::unique_ptr<DialogService> make_scripted_dialogs(std::string script_path);

}  // namespace norvu::shell
