// The program's entry. The agent lives in agent.cpp and handlers.cpp, compiled once: the filter test links
// the same objects.
#include "agent_state.h"

int main(int argc, char** argv) { return agent_main(argc, argv); }
