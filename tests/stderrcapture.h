#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

// Everything this process writes on its standard error while the capture lives, FFmpeg's
// log included: the real file descriptor 2, pointed at a file of its own.
class StderrCapture {
  public:
    StderrCapture() {
        std::string name = (std::filesystem::temp_directory_path() / "zj8-stderr-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return;
        file_ = name;
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        restore();
        if (!file_.empty())
            std::remove(file_.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written so far; the capture ends here.
    std::string text() {
        restore();
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::string file_;
    int saved_ = -1;
};
