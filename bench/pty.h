// A pseudo-terminal for benchmarks: the terminal backend runs on its slave
// side, the benchmark types into and counts what comes out of the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace bench {

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &ws);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  int Slave() const { return slave_; }
  void Send(std::string_view bytes) const { (void)!write(master_, bytes.data(), bytes.size()); }
  // What the program sent, once the line has been quiet a while.
  std::size_t Drain(int quiet_ms = 40) const {
    std::size_t total = 0;
    char buf[8192];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) return total;
      ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) return total;
      total += static_cast<std::size_t>(got);
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace bench
