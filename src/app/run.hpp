// The application's assembly and run: the whole program behind main.
#pragma once

namespace norvu_app_lib {

// Assembles the application, builds the context on its own thread and
// runs the event loop. Does not return while the application lives.
void run();

}  // namespace norvu_app_lib
