#pragma once

#include <clocale>
#include <string>

// The C library in Portuguese (Brazil), as a program that adopted an operator's locale has
// it (Qt does so from LANG), whatever the test's environment; put back when the object goes.
// Engines made meanwhile are made by such a program.
class PortugueseLocale {
  public:
    PortugueseLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, "pt_BR.UTF-8") != nullptr;
    }
    ~PortugueseLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    PortugueseLocale(const PortugueseLocale&) = delete;
    PortugueseLocale& operator=(const PortugueseLocale&) = delete;
    bool active() const { return active_; }

  private:
    std::string previous_;
    bool active_ = false;
};
