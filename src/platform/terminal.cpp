#include "platform/terminal.hpp"

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace norvu::platform {

Status open_terminal_running_script(const std::filesystem::path& script) {
  // The path is "$1" of this fixed text, so no character in it means anything to a shell.
  const std::vector<std::string> command = {"bash", "-c", "bash \"$1\"; read -r -p 'Press Enter to continue...'",
                                            "bash", script.string()};
  struct Terminal {
    const char* program;
    const char* separator;  // what comes before the command
  };
  static constexpr Terminal kTerminals[] = {{"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"xterm", "-e"}};

  std::string last_error = "no terminal program";
  for (const auto& t : kTerminals) {
    SpawnOptions opts;
    opts.program = t.program;
    opts.args.push_back(t.separator);
    opts.args.insert(opts.args.end(), command.begin(), command.end());
    opts.stdin_mode = Stdio::Null;
    opts.new_process_group = true;
    auto child = spawn(opts);
    if (child) {
      child->reap_detached();
      return Ok();
    }
    last_error = child.error();
  }
  return fail(last_error);
}

}  // namespace norvu::platform
