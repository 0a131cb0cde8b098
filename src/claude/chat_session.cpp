// The chat commands: start a tool run per turn, feed its input, cancel it.
#include <fcntl.h>
#include <signal.h>
#include <uuid/uuid.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/commands.hpp"
#include "claude/chat_lines.hpp"
#include "claude/chat_readers.hpp"
#include "claude/chat_state.hpp"
#include "claude/locate.hpp"
#include "platform/process.hpp"

namespace norvu_app_lib {

using norvu::fail;
using norvu::Ok;
namespace platform = norvu::platform;

namespace {

std::string new_session_id() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

template <class F>
void start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (...) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

// Shared by send_message and respond_to_tool: write one line under the lock.
// The write never blocks, so the lock is held only for as long as it takes.
Status write_line(ChatState& state, const std::string& session_id, const std::string& line,
                  std::optional<bool> close_stdin, const char* closed_text, const char* failed_prefix) {
  SessionsLock lock(state);
  if (lock.broken()) return fail(kBrokenLockText);
  auto it = lock.sessions().find(session_id);
  if (it == lock.sessions().end()) return fail("Session not found");
  ChatSession& session = it->second;
  if (session.input->closed()) return fail(closed_text);
  if (Status s = session.input->write(line, failed_prefix); !s) return s;
  if (close_stdin.value_or(true)) session.input->close();
  return Ok();
}

}  // namespace

std::shared_ptr<ChatState> make_chat_state() {
  // Writing to a tool that has ended must fail with EPIPE, not end us.
  platform::ignore_sigpipe();
  return std::make_shared<ChatState>();
}

Result<std::string> start_chat(AppHandle& app, std::shared_ptr<ChatState> state, const std::string& workspace,
                               std::optional<bool> auto_approve, std::optional<std::string> resume_session) {
  const std::string session_id = new_session_id();

  platform::SpawnOptions opts;
  opts.args = {"-p", "--output-format", "stream-json", "--input-format", "stream-json", "--verbose"};
  if (auto_approve.value_or(false)) opts.args.push_back("--dangerously-skip-permissions");
  if (resume_session) {
    opts.args.push_back("--resume");
    opts.args.push_back(*resume_session);
  }

  auto program = find_claude_executable();
  if (!program) return fail(program.error());
  opts.program = *program;
  opts.cwd = workspace;
  opts.stdin_mode = opts.stdout_mode = opts.stderr_mode = platform::Stdio::Pipe;
  // Its own group, so cancelling reaches everything the tool starts.
  opts.new_process_group = true;

  auto started = platform::spawn(opts);
  if (!started)
    return fail("Failed to start Claude CLI at '" + *program + "': " + started.error() +
                ". Make sure 'claude' is installed.");
  auto child = std::make_shared<platform::Child>(std::move(started.value()));

  platform::UniqueFd out = std::move(child->stdout_pipe);
  platform::UniqueFd err = std::move(child->stderr_pipe);
  platform::UniqueFd in = std::move(child->stdin_pipe);
  const char* missing = !out   ? "Failed to get stdout handle"
                        : !err ? "Failed to get stderr handle"
                        : !in  ? "Failed to get stdin handle"
                               : nullptr;
  if (missing) {
    child->reap_detached();
    return fail(missing);
  }
  // A larger output pipe lets the tool write ahead while a line is parsed.
  (void)::fcntl(out.get(), F_SETPIPE_SZ, 1 << 20);

  {
    SessionsLock lock(*state);
    if (lock.broken()) {
      // Dropped unregistered: its pipes close here, and it is collected.
      child->reap_detached();
      return fail(kBrokenLockText);
    }
    lock.sessions()[session_id] = ChatSession{child, ChatInput::make(std::move(in), app, session_id)};
  }

  norvu::AppHandle* handle = &app;
  start_detached([handle, session_id, err = std::move(err)]() mutable {
    chat_stderr_reader(*handle, session_id, std::move(err));
  });
  start_detached([handle, session_id, out = std::move(out), state, child]() mutable {
    chat_stdout_reader(*handle, session_id, std::move(out), std::move(state), std::move(child));
  });
  return session_id;
}

Status send_message(std::shared_ptr<ChatState> state, const std::string& session_id, const std::string& message,
                    std::optional<bool> close_stdin) {
  return write_line(*state, session_id, user_message_line(message), close_stdin, "Stdin not available",
                    "Failed to send message: ");
}

Status respond_to_tool(std::shared_ptr<ChatState> state, const std::string& session_id, const std::string& tool_use_id,
                       const std::string& content, std::optional<bool> is_error, std::optional<bool> close_stdin) {
  return write_line(*state, session_id, tool_result_line(tool_use_id, content, is_error), close_stdin,
                    "Stdin not available - session may have ended", "Failed to send tool result: ");
}

Status cancel_chat(std::shared_ptr<ChatState> state, const std::string& session_id) {
  SessionsLock lock(*state);
  if (lock.broken()) return fail(kBrokenLockText);
  auto it = lock.sessions().find(session_id);
  if (it == lock.sessions().end()) return Ok();
  // The whole group, through the pidfd: children of the tool that hold its
  // output open go too, and a reused process id is never hit.
  it->second.input->cancel();
  (void)it->second.child->signal_group(SIGKILL);
  lock.sessions().erase(it);
  return Ok();
}

}  // namespace norvu_app_lib
