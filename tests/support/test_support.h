// Helpers shared by the tests.
#pragma once
#include <string>

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value null = unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// Runs a shell command; returns its exit status and stores its standard output in *out when given.
int run_command(const std::string& cmd, std::string* out = nullptr);
// Every transcript file in the "transcripts" folder of the program folder `program`, joined.
std::string read_transcripts(const std::string& program);
// The folder holding the test programs (and bin/linux).
std::string program_dir();
