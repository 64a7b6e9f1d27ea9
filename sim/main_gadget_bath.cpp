// quintara-gadget-bath: the virtual bath behind a USB HID gadget, so that a real
// kernel sees a real bath. The host's output reports arrive as reads on the
// gadget's node (/dev/hidgN, 64 bytes, no report id); the answers are written
// back there, at once unless a delay is asked for.
//
//   quintara-gadget-bath NODE [--adapter] [--serial TEXT] [--setpoint C] [--delay-ms N] [--log FILE]
//
// Lines on standard input steer it:
//   stop            stop reading the node: the host's writes pile up and then block
//   read            read it again
//   cut             send only the first half of the next answer
//   faults LIST     the bath's faults, comma-separated: off, no-reply, split-reply,
//                   partial-line; "none" clears them
// The log has one line per event, CLOCK_MONOTONIC seconds first:
//   <t> setup                       the adapter's set-up report
//   <t> command <line>              a command line taken from the host
//   <t> answer <line>               its answer, written whole to the node
//   <t> cut <part of a line>        the half of an answer that was sent
//   <t> node <what>                 the node failed or came back

#include "sim/VirtualBath.h"

#include <QHash>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

namespace {

constexpr int kDataBytes = VirtualBath::kReportLength - 1;
// While the node is gone (the gadget is unbound), try it again this often.
constexpr int kReopenMs = 50;

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Options {
    std::string node;
    VirtualBathConfig config{.replyDelayMs = 0};
    double setpoint = 25;
    std::string logPath;
};

bool ParseFaults(const std::string& list, VirtualBathFaults& faults)
{
    VirtualBathFaults parsed;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, end - at);
        if (name == "off")
            parsed.off = true;
        else if (name == "no-reply")
            parsed.noReply = true;
        else if (name == "split-reply")
            parsed.splitReply = true;
        else if (name == "partial-line")
            parsed.partialLine = true;
        else if (name != "none" && !name.empty())
            return false;
        at = end + 1;
    }
    faults = parsed;
    return true;
}

class GadgetBath {
public:
    explicit GadgetBath(const Options& options)
        : options_(options), bath_(options.config, uint32_t(qHash(options.config.serial, 0)))
    {
        bath_.model().setSetpoint(options.setpoint);
        bath_.setListener([this](VirtualBath::Heard heard, const QByteArray& line) {
            if (heard == VirtualBath::Heard::SetUp)
                log("setup", QByteArray());
            else
                log("command", line);
        });
    }

    bool openLog()
    {
        if (options_.logPath.empty())
            return true;
        log_ = std::fopen(options_.logPath.c_str(), "a");
        return log_ != nullptr;
    }

    int run()
    {
        if (!openNode()) {
            std::fprintf(stderr, "quintara-gadget-bath: cannot open %s: %s\n", options_.node.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::printf("answering on %s\n", options_.node.c_str());
        std::fflush(stdout);
        for (;;) {
            pollfd fds[2] = {{node_, short(reading_ ? POLLIN : 0), 0}, {input_ ? 0 : -1, POLLIN, 0}};
            if (!pending_.empty() && pending_.front().due <= MonotonicSeconds())
                fds[0].events |= POLLOUT;
            if (::poll(fds, 2, waitMs()) < 0 && errno != EINTR)
                return 1;
            if (fds[1].revents)
                takeInput();
            if (node_ < 0) {
                openNode();
                continue;
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                lose("hang-up");
                continue;
            }
            if (fds[0].revents & POLLIN)
                readReport();
            if (node_ >= 0 && !pending_.empty() && pending_.front().due <= MonotonicSeconds())
                writeReports();
        }
    }

private:
    struct Pending {
        double due;
        QByteArray report; // 64 data bytes, no report id
        bool last;         // the last report of its answer
        bool cut;          // the first half of a cut answer
    };

    bool openNode()
    {
        node_ = ::open(options_.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (node_ >= 0 && nodeLost_) {
            nodeLost_ = false;
            log("node", "back");
        }
        return node_ >= 0;
    }

    void lose(const char* why)
    {
        // The gadget was unbound: what was on its way is gone with it.
        log("node", why);
        ::close(node_);
        node_ = -1;
        nodeLost_ = true;
        pending_.clear();
    }

    int waitMs() const
    {
        if (node_ < 0)
            return kReopenMs;
        if (pending_.empty())
            return -1;
        const double wait = pending_.front().due - MonotonicSeconds();
        return wait <= 0 ? 0 : int(wait * 1000) + 1;
    }

    void readReport()
    {
        uint8_t data[kDataBytes];
        const ssize_t count = ::read(node_, data, sizeof data);
        if (count < 0) {
            if (errno != EAGAIN && errno != EINTR)
                lose(std::strerror(errno));
            return;
        }
        // The program sees reports with the id byte first; the gadget node has none.
        QByteArray report(VirtualBath::kReportLength, '\0');
        std::memcpy(report.data() + 1, data, size_t(count));
        const double now = MonotonicSeconds();
        std::vector<QByteArray> replies;
        if (cutNext_) {
            VirtualBathFaults faults = bath_.faults();
            const VirtualBathFaults kept = faults;
            faults.splitReply = true;
            bath_.setFaults(faults);
            replies = bath_.receive(report, now);
            bath_.setFaults(kept);
            if (!replies.empty()) {
                replies.resize(1);
                cutNext_ = false;
                pending_.push_back({now + options_.config.replyDelayMs / 1000.0, replies[0].mid(1), true, true});
            }
            return;
        }
        replies = bath_.receive(report, now);
        for (size_t i = 0; i < replies.size(); ++i)
            pending_.push_back(
                {now + options_.config.replyDelayMs / 1000.0, replies[i].mid(1), i + 1 == replies.size(), false});
    }

    void writeReports()
    {
        while (!pending_.empty() && pending_.front().due <= MonotonicSeconds()) {
            const Pending& next = pending_.front();
            const ssize_t written = ::write(node_, next.report.constData(), size_t(next.report.size()));
            if (written < 0) {
                // EAGAIN: the host has not taken the report before; POLLOUT says when.
                if (errno != EAGAIN && errno != EINTR)
                    lose(std::strerror(errno));
                return;
            }
            answer_ += payload(next.report);
            if (next.cut || next.last) {
                log(next.cut ? "cut" : "answer", answer_.trimmed());
                answer_.clear();
            }
            pending_.pop_front();
        }
    }

    // The text an input report carries, by the bath's framing.
    QByteArray payload(const QByteArray& report) const
    {
        if (options_.config.adapter) {
            const int length = std::min<int>(uint8_t(report[0]), kDataBytes - 4);
            return report.mid(4, length);
        }
        const qsizetype end = report.indexOf('\0');
        return end < 0 ? report : report.left(end);
    }

    void takeInput()
    {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input_ = false; // end of input: keep answering
            return;
        }
        input_buffer_.append(buffer, count);
        for (size_t end; (end = input_buffer_.find('\n')) != std::string::npos;) {
            const std::string line = input_buffer_.substr(0, end);
            input_buffer_.erase(0, end + 1);
            command(line);
        }
    }

    void command(const std::string& line)
    {
        if (line == "stop") {
            reading_ = false;
        } else if (line == "read") {
            reading_ = true;
        } else if (line == "cut") {
            cutNext_ = true;
        } else if (line.rfind("faults ", 0) == 0) {
            VirtualBathFaults faults;
            if (ParseFaults(line.substr(7), faults))
                bath_.setFaults(faults);
            else
                std::fprintf(stderr, "quintara-gadget-bath: unknown faults \"%s\"\n", line.c_str() + 7);
        } else if (!line.empty()) {
            std::fprintf(stderr, "quintara-gadget-bath: unknown command \"%s\"\n", line.c_str());
            return;
        }
        if (!line.empty()) {
            log("control", QByteArray::fromStdString(line));
            std::printf("ok %s\n", line.c_str());
            std::fflush(stdout);
        }
    }

    void log(const char* what, const QByteArray& text)
    {
        if (!log_)
            return;
        std::fprintf(log_, "%.6f %s%s%s\n", MonotonicSeconds(), what, text.isEmpty() ? "" : " ", text.constData());
        std::fflush(log_);
    }

    Options options_;
    VirtualBath bath_;
    int node_ = -1;
    bool nodeLost_ = false;
    bool reading_ = true;
    bool cutNext_ = false;
    bool input_ = true;
    std::string input_buffer_;
    std::deque<Pending> pending_;
    QByteArray answer_;
    std::FILE* log_ = nullptr;
};

int Usage()
{
    std::fprintf(stderr, "usage: quintara-gadget-bath NODE [--adapter] [--serial TEXT] [--setpoint C] "
                         "[--delay-ms N] [--log FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--adapter") {
            options.config.adapter = true;
        } else if (arg == "--serial" && hasValue) {
            options.config.serial = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--setpoint" && hasValue) {
            options.setpoint = std::atof(argv[++i]);
        } else if (arg == "--delay-ms" && hasValue) {
            options.config.replyDelayMs = std::atoi(argv[++i]);
        } else if (arg == "--log" && hasValue) {
            options.logPath = argv[++i];
        } else if (options.node.empty() && !arg.empty() && arg[0] != '-') {
            options.node = arg;
        } else {
            return Usage();
        }
    }
    if (options.node.empty())
        return Usage();
    GadgetBath bath(options);
    if (!bath.openLog()) {
        std::fprintf(stderr, "quintara-gadget-bath: cannot write %s: %s\n", options.logPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return bath.run();
}
