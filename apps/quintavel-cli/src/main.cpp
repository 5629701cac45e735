/*
 * Passes the arguments to `run_cli_main`, whose result becomes the exit status.
 */
#include "entry.hpp"

int main(int argc, char** argv) { return quintavel::cli::run_cli_main(argc, argv); }
