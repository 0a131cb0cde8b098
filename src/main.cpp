/*
 * Entry point: hands control to norvu_app_lib::run, and main returns 0 once run returns.
 */
#include "app/run.hpp"

int main() { norvu_app_lib::run(); }
