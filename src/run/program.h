// The program as the scheduler or a person starts it: the command line, then one run (live or dry), its
// summary and its exit status.
#pragma once

namespace tenvo {

// Reads the command line and does what it asks: usage or version on standard output (status 0), a
// complaint and the usage on standard error for a command line it does not accept (64, before anything
// is read or connected), or one run, whose exit status it returns. version is the text --version shows.
int run_program(int argc, char* argv[], const char* version);

}  // namespace tenvo
