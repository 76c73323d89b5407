// vell serve [DIR] [--account]: HTTP servers for development, on loopback unless told otherwise:
// a content folder (a server copy written by `vell pack`) and/or the development account server
// (AccountService).
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <asio/error.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "AccountService.h"
#include "Commands.h"
#include "HttpFront.h"
#include "util/FileIO.h"

namespace vell::app {

namespace fs = std::filesystem;

namespace {

// Parsing writes straight into these fields, so AddServe keeps the struct in a shared_ptr that the
// returned action holds too. An empty dir, banned, faults or journal means that the option was not
// given. Serve ends with kBadUsage when neither dir nor account is set.
struct ServeOptions {
    std::string dir;
    std::string host = "127.0.0.1";
    int port = 8080;
    bool portGiven = false;  // else 8091 with --account: the build's default moderation origin
    int delayMs = 0;
    bool verbose = false;
    bool account = false;
    std::string banned, faults, journal;
};

// The file a request path names inside `root` (canonical), or nothing when it would leave it.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& urlPath) {
    // A request for "/" alone leaves an empty name, so it gives nothing and is answered 403.
    if (urlPath.empty() || urlPath[0] != '/') return std::nullopt;
    const std::string rel = urlPath.substr(1);
    if (rel.empty() || !IsSafeRelativePath(rel)) return std::nullopt;
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist, so a missing file still
    // gets a path here and is answered 404 by the handler, not 403.
    fs::path p = fs::weakly_canonical(root / rel, ec);
    if (ec) return std::nullopt;
    // A symbolic link inside the folder may still point out of it.
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    // The comparison goes component by component and must use up all of root. With root /srv/game,
    // a link to /srv/game-old/x stops at "game" against "game-old" and is refused, where comparing
    // the start of the text would let it through.
    if (r != root.end()) return std::nullopt;
    return p;
}

// The most an account request may carry: its bodies are small JSON texts.
constexpr uint64_t kMaxBodyBytes = 1 << 20;

// A missing Content-Length reads as 0. A chunked body has no length known beforehand, so a
// Transfer-Encoding header counts as a body by itself.
bool AnnouncesBody(const httplib::Request& req) {
    return req.get_header_value<uint64_t>("Content-Length") > 0 || req.has_header("Transfer-Encoding");
}

// Two places come here: refusal, which goes by Content-Length before reading, and the POST route,
// which counts the bytes as they arrive. The connection has to end because the unread rest of the
// body would otherwise be taken for the next request.
void BodyTooLarge(const httplib::Request& req, httplib::Response& res) {
    HttpFront::CloseAfterAnswer(res);
    res.status = 413;
    res.set_content("the body is larger than 1 MiB\n", "text/plain");
    std::cerr << req.method << " " << req.path << ": the body is larger than 1 MiB\n";
}

void ServeFile(const fs::path& file, httplib::Response& res) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    // The length is fixed here, and the provider is called until that many bytes are sent, at most
    // 64 KiB a call: a file of 150000 bytes goes out as 65536, 65536 and 18928. The captured
    // shared_ptr keeps the stream open after ServeFile has returned.
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buf[64 * 1024];
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 size_t n = std::min(length, sizeof buf);
                                 in->read(buf, static_cast<std::streamsize>(n));
                                 // A file that shrank after its size was taken may have nothing at
                                 // this offset. Returning false gives up the answer, since the
                                 // announced length can no longer be met.
                                 if (in->gcount() <= 0) return false;
                                 return sink.write(buf, static_cast<size_t>(in->gcount()));
                             });
}

// The account service the options ask for, or none with an error text.
std::unique_ptr<AccountService> MakeAccountService(const ServeOptions& o, std::ofstream& journal, std::string& error) {
    std::vector<std::string> banned;
    if (!o.banned.empty()) {
        auto text = ReadWholeFile(o.banned);
        if (!text) {
            error = "cannot read the banned words " + o.banned;
            return nullptr;
        }
        banned = AccountService::ReadWords(*text);
    }
    AccountService::Faults faults;
    if (!o.faults.empty()) {
        auto text = ReadWholeFile(o.faults);
        if (!text) {
            error = "cannot read the faults " + o.faults;
            return nullptr;
        }
        try {
            faults = AccountService::ReadFaults(*text, o.faults);
        } catch (const AccountFaultsError& e) {
            error = e.what();
            return nullptr;
        }
    }
    // The journal is opened last because opening empties it: an unreadable words file or a bad
    // faults file ends the command with the earlier journal still intact.
    if (!o.journal.empty()) {
        journal.open(o.journal, std::ios::binary | std::ios::trunc);
        if (!journal) {
            error = "cannot write the journal " + o.journal;
            return nullptr;
        }
    }
    return std::make_unique<AccountService>(std::move(banned), std::move(faults),
                                            o.journal.empty() ? nullptr : &journal);
}

void SendAccountAnswer(const AccountService::Answer& a, httplib::Response& res) {
    res.status = a.status;
    if (a.reset) {
        // Headers announce a body that never comes: the client sees the connection end mid-answer.
        res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    res.set_content(a.body, a.contentType.c_str());
}

int Serve(const ServeOptions& o) {
    std::error_code ec;
    fs::path root;
    if (!o.dir.empty()) {
        root = fs::canonical(o.dir, ec);
        if (ec || !fs::is_directory(root)) {
            std::cerr << "vell serve: folder not found: " << o.dir << "\n";
            return kBadUsage;
        }
    } else if (!o.account) {
        std::cerr << "vell serve: give a folder to serve, --account, or both\n";
        return kBadUsage;
    }
    if (!o.account && (!o.banned.empty() || !o.faults.empty() || !o.journal.empty())) {
        std::cerr << "vell serve: --banned, --faults and --journal go with --account\n";
        return kBadUsage;
    }
    // Declared before account so that it is destroyed after it, because the service is given a
    // pointer to this stream. The route handlers in turn refer to account, which is declared
    // before front for the same reason.
    std::ofstream journal;
    std::unique_ptr<AccountService> account;
    if (o.account) {
        std::string error;
        account = MakeAccountService(o, journal, error);
        if (!account) {
            std::cerr << "vell serve: " << error << "\n";
            return kBadUsage;
        }
    }

    // SIGINT and SIGTERM are taken by a thread of their own, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the signal mask, so this has to come before any thread is started below. A
    // blocked signal stays pending until sigwait takes it, instead of ending the process by its
    // default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    HttpFront front;
    httplib::Server& svr = front.routes();
    // A body that no route reads is not read at all, and one over the account routes' limit is
    // refused before it is: the connection ends after the answer. Asked for a "100 Continue",
    // the refusal comes instead, so the client does not send the body.
    auto refusal = [&](const httplib::Request& req, httplib::Response& res) {
        // A true result means that res already holds the final answer. With --account, a POST
        // announcing exactly 1048576 bytes goes on to its route, and one byte more gets 413. A
        // chunked POST has no length to test here, so the route itself counts it.
        const bool accountPost = account && req.method == "POST";
        if (accountPost && req.get_header_value<uint64_t>("Content-Length") > kMaxBodyBytes) {
            BodyTooLarge(req, res);
            return true;
        }
        // What passes this line has a body that no route reads. GET and HEAD still go on to their
        // route and only lose the connection afterwards; other methods are answered 404 here.
        if (accountPost || !AnnouncesBody(req)) return false;
        HttpFront::CloseAfterAnswer(res);
        if (req.method == "GET" || req.method == "HEAD") return false;
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return true;
    };
    svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        return refusal(req, res) ? httplib::Server::HandlerResponse::Handled
                                 : httplib::Server::HandlerResponse::Unhandled;
    });
    svr.set_expect_100_continue_handler([&](const httplib::Request& req, httplib::Response& res) {
        return refusal(req, res) ? res.status : 100;
    });
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
        // The handler is registered only when a folder was given, so root is a canonical path here
        // and not the empty one of a run with --account alone.
        auto file = Resolve(root, req.path);
        if (!file) {
            res.status = 403;
            res.set_content("forbidden\n", "text/plain");
        } else if (!fs::is_regular_file(*file)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        } else {
            ServeFile(*file, res);
        }
    };
    if (!o.dir.empty()) svr.Get(".*", handler);
    if (account) {
        svr.Post(".*", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
            if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
            // A chunked body is cut at the limit.
            std::string body;
            bool tooLarge = false;
            const bool whole = read([&](const char* data, size_t n) {
                // Tested before appending, so body never grows past the limit. Returning false
                // stops the reading and makes whole false as well, so tooLarge is what tells this
                // case from a body that broke off.
                tooLarge = body.size() + n > kMaxBodyBytes;
                if (!tooLarge) body.append(data, n);
                return !tooLarge;
            });
            if (!whole) {
                if (tooLarge) return BodyTooLarge(req, res);
                HttpFront::CloseAfterAnswer(res);
                res.status = 400;
                res.set_content("the body did not arrive whole\n", "text/plain");
                return;
            }
            // The query is cut from the raw target, so it reaches Handle still percent-encoded:
            // "/a?x=%20" gives "x=%20". Without a question mark it is empty.
            const size_t q = req.target.find('?');
            const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
            const AccountService::Answer a = account->Handle(req.path, query, body);
            SendAccountAnswer(a, res);
            // Refusals are always told: they mean the client and this server disagree.
            if (!a.note.empty()) std::cerr << req.method << " " << req.path << ": " << a.note << "\n";
        });
    }
    // The logger runs once the answer is written, when its status is final.
    if (o.verbose)
        svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::cerr << req.method << " " << req.path << " " << res.status << "\n";
        });

    // With --account alone this gives 8091, with --account --port 8080 it gives 8080, and without
    // --account it is o.port, given or default.
    const int wanted = o.account && !o.portGiven ? 8091 : o.port;
    std::error_code error;
    const int port = front.Listen(o.host, wanted, error);
    if (port <= 0) {
        std::cerr << "vell serve: cannot listen on " << o.host << ":" << wanted << ": " << error.message()
                  << (error == asio::error::address_in_use ? " (--port 0 picks a free port)" : "") << "\n";
        return kFailed;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" is
    // shown as "[::1]".
    const std::string shownHost = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    if (!o.dir.empty()) std::cout << "serving " << o.dir << " on http://" << shownHost << ":" << port << std::endl;
    if (account) std::cout << "serving the account server on http://" << shownHost << ":" << port << std::endl;

    std::atomic<bool> ended{false}, interrupted{false};
    // Started only once listening has succeeded: an early return with this thread still joinable
    // would end the program through std::terminate.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // When ended is set, the signal is the wake-up sent after Run, not a request to stop, so
        // interrupted stays false and the result is kDone.
        if (ended) return;
        interrupted = true;
        front.Stop();
    });
    front.Run();
    // Wake the stopper if the server ended on its own.
    ended = true;
    // Sent after ended is set, so that the stopper can tell it from a real signal. It is aimed at
    // that thread, where SIGTERM is blocked, so sigwait takes it; without it, join would wait for
    // a signal from outside.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return interrupted ? kInterrupted : kDone;
}

}  // namespace

Action AddServe(CLI::App& cli) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App* cmd = cli.add_subcommand(
        "serve", "Serve a folder and/or the development account server over HTTP (loopback by default)");
    cmd->add_option("DIR", o->dir, "Folder to serve (for example a server copy written by vell pack)");
    cmd->add_flag("--account", o->account,
                  "Serve the development account server: payment, advert, text-check and statistics routes, "
                  "and a stand-in for the moderation service");
    cmd->add_option("--banned", o->banned, "With --account: words that the text checks refuse, one a line");
    cmd->add_option("--faults", o->faults,
                    "With --account: answers to give first, one a line: ROUTE status N | code N | garbage | "
                    "undecryptable | reset");
    cmd->add_option("--journal", o->journal, "With --account: write each request, decrypted, as one JSON line");
    CLI::Option* port =
        cmd->add_option("--port", o->port, "Port to listen on (8080, or 8091 with --account); 0 picks a free one (printed)")
            ->check(CLI::Range(0, 65535));
    cmd->add_option("--host", o->host, "Address to listen on")->capture_default_str();
    cmd->add_option("--delay", o->delayMs, "Wait this many milliseconds before each answer (a slow network)")
        ->check(AtLeast(0));
    cmd->add_flag("--verbose", o->verbose, "Print every request on stderr");
    return [o, port] {
        // Only the option's count tells an explicit --port 8080 from the default, as both leave
        // the same number in o->port. It is known only after parsing, so it is read when the
        // action runs.
        o->portGiven = port->count() > 0;
        return Serve(*o);
    };
}

}  // namespace vell::app
