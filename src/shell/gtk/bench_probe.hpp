// Benchmark probe (NORVU_BENCH_PROBE): once the page has loaded, runs one
// measurement in the page and prints "[bench] <name> <value>" on stdout.
//   startup        first answered command (prints when the answer is back)
//   roundtrip:N    N sequential plugin:app|version calls; calls per second
//   events:N       N events from a worker thread to one listener; events per second
// Every mode but startup quits the application afterwards.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace norvu::shell {

void run_bench_probe(WebKitWebView* view, GApplication* app, const char* spec);

}  // namespace norvu::shell
