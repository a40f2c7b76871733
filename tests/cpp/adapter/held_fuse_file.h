// Test helper: another process keeps a file open on a FUSE file system that has stopped answering,
// as a file on a network share whose server went away. Needs /dev/fuse and the right to mount.
#pragma once

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace link_tests {

// A child process mounts a FUSE file system in a mount namespace of its own (so nothing else on
// the machine sees the mount), serves just enough of it for its own child to open one file, and
// from then on leaves every request unanswered: a stat of that open file waits until this object
// is released, when the file system goes away and the waiting call fails.
class HeldFuseFile {
 public:
  HeldFuseFile() {
    char dir[] = "/tmp/vexmora-held-fuse-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      why_not_ = "no folder for the mount";
      return;
    }
    dir_ = dir;
    int ready[2], hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) {  // kept from programs the test starts
      why_not_ = "pipe";
      return;
    }
    server_ = fork();
    if (server_ == 0) {
      close(ready[0]);
      close(hold[1]);
      _exit(serve(dir_, ready[1], hold[0]));
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    std::string said;
    char byte = 0;
    pollfd p{ready[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(ready[0], &byte, 1) == 1) said += byte;
    close(ready[0]);
    if (said != "held") {
      why_not_ = said.empty() ? "the FUSE server did not start" : said;
      release();
    }
  }
  HeldFuseFile(const HeldFuseFile&) = delete;
  HeldFuseFile& operator=(const HeldFuseFile&) = delete;
  ~HeldFuseFile() { release(); }

  // Empty once the file is held open; otherwise why it could not be.
  const std::string& why_not() const { return why_not_; }

  // Ends the file system: calls waiting on it fail from then on.
  void release() {
    if (server_ > 0) {
      close(hold_);
      waitpid(server_, nullptr, 0);
      server_ = -1;
    }
    if (!dir_.empty()) {
      rmdir(dir_.c_str());
      dir_.clear();
    }
  }

 private:
  // The server process. Says "held" on `ready` once its child has the file open, or why not,
  // then waits for `hold` to close. Every request that comes after the open stays unanswered.
  static int serve(const std::string& dir, int ready, int hold) {
    auto say = [ready](const std::string& text) {
      (void)!write(ready, text.data(), text.size());
      close(ready);
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      say(std::string("no mount namespace: ") + std::strerror(errno));
      return 1;
    }
    int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      say(std::string("no /dev/fuse: ") + std::strerror(errno));
      return 1;
    }
    const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                                ",group_id=" + std::to_string(getgid());
    if (mount("vexmora-held", dir.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      say(std::string("cannot mount FUSE: ") + std::strerror(errno));
      return 1;
    }
    int opened[2];
    if (pipe(opened) != 0) return 1;
    pid_t holder = fork();
    if (holder == 0) {
      close(opened[0]);
      close(ready);
      close(fuse);
      char byte = open((dir + "/held").c_str(), O_RDONLY) >= 0 ? 'y' : 'n';
      (void)!write(opened[1], &byte, 1);
      (void)!read(hold, &byte, 1);  // until released
      _exit(0);
    }
    close(opened[1]);
    // Answer requests until the holder has opened the file.
    std::vector<char> request(1 << 17);
    char outcome = 0;
    for (;;) {
      pollfd p[2] = {{fuse, POLLIN, 0}, {opened[0], POLLIN, 0}};
      if (poll(p, 2, 10000) <= 0) break;
      if (p[1].revents != 0) {
        if (read(opened[0], &outcome, 1) != 1) outcome = 'n';
        break;
      }
      ssize_t n = read(fuse, request.data(), request.size());
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) break;
      answer(fuse, request.data());
    }
    say(outcome == 'y' ? "held" : "the file on the FUSE mount could not be opened");
    char byte = 0;
    (void)!read(hold, &byte, 1);  // until released
    // Ends the file system: every waiting request fails, the holder's close of its file too.
    close(fuse);
    waitpid(holder, nullptr, 0);
    return 0;
  }

  // Answers one request: a root folder holding one empty file, "held", whose attributes are
  // never cached, so that every stat of it asks the file system again.
  static void answer(int fuse, const char* request) {
    fuse_in_header in{};
    std::memcpy(&in, request, sizeof in);
    const char* arg = request + sizeof in;
    fuse_attr file{};
    file.ino = 2;
    file.mode = S_IFREG | 0444;
    file.nlink = 1;
    std::vector<char> body;
    auto put = [&body](const auto& value) {
      const char* bytes = reinterpret_cast<const char*>(&value);
      body.assign(bytes, bytes + sizeof value);
    };
    int error = 0;
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_out init{};
        init.major = FUSE_KERNEL_VERSION;
        init.minor = FUSE_KERNEL_MINOR_VERSION;
        init.max_write = 4096;
        put(init);
        break;
      }
      case FUSE_LOOKUP:
        if (in.nodeid == FUSE_ROOT_ID && std::strcmp(arg, "held") == 0) {
          fuse_entry_out entry{};
          entry.nodeid = 2;
          entry.attr = file;
          put(entry);
        } else {
          error = -ENOENT;
        }
        break;
      case FUSE_GETATTR: {
        fuse_attr_out attr{};
        attr.attr = file;
        if (in.nodeid == FUSE_ROOT_ID) {
          attr.attr.ino = FUSE_ROOT_ID;
          attr.attr.mode = S_IFDIR | 0755;
          attr.attr.nlink = 2;
        }
        put(attr);
        break;
      }
      case FUSE_OPEN: {
        fuse_open_out opened{};
        opened.fh = 1;
        put(opened);
        break;
      }
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        return;  // no reply
      default:
        error = -ENOSYS;
    }
    fuse_out_header out{};
    out.len = static_cast<uint32_t>(sizeof out + (error == 0 ? body.size() : 0));
    out.error = error;
    out.unique = in.unique;
    std::vector<char> reply(reinterpret_cast<const char*>(&out), reinterpret_cast<const char*>(&out) + sizeof out);
    if (error == 0) reply.insert(reply.end(), body.begin(), body.end());
    (void)!write(fuse, reply.data(), reply.size());
  }

  std::string dir_;
  std::string why_not_;
  pid_t server_ = -1;
  int hold_ = -1;
};

}  // namespace link_tests
