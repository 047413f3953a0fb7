#pragma once
// A program of ours started in the background (the announcer), held by a process file
// descriptor: it can be ended later without ever signalling a stranger that took its
// process number after it had gone.

#include <string>

class CStartedProgram {
public:
    CStartedProgram() = default;
    ~CStartedProgram();
    CStartedProgram(const CStartedProgram&) = delete;
    CStartedProgram& operator=(const CStartedProgram&) = delete;

    // Starts it as StartHidden does; false when it could not be started.
    bool Start(const std::string& path);
    // Ends it if it still runs and returns once it has gone, or after waitMs. True when
    // it is known to have gone (or was never started).
    bool End(int waitMs = 1000);

private:
    int m_pidfd = -1;
};
