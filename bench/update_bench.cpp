// The updater's two speed goals, each measured against its reference in the same run:
//   SHA-256 of a 256 MiB file: at most 1.2x the time of `openssl dgst -sha256`;
//   a 512 MiB download from nginx on loopback (digest computed while the bytes arrive): at least
//   0.9x the throughput of `curl -o`.
// Files and the nginx instance live in a temporary folder removed at the end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sha256.h"
#include "update/catalog.h"
#include "update/update_download.h"
#include "update/update_state.h"

namespace {
// Odd, so that the sorted times have a true middle: with 3 runs median_seconds returns t[1], and
// one slow or lucky run drops out.
constexpr int kRuns = 3;
constexpr int kPort = 18431;

// Runs `cmd` through the shell and returns its wall time, shell start included. A non-zero exit
// status is only reported on stderr, and the time is returned all the same.
double seconds_of(const std::string& cmd) {
    auto t = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) fprintf(stderr, "failed: %s\n", cmd.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

template <typename Fn>
double median_seconds(Fn fn) {
    double t[kRuns];
    for (double& v : t) {
        auto start = std::chrono::steady_clock::now();
        fn();
        v = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(t, t + kRuns);
    return t[kRuns / 2];
}
}  // namespace

int main() {
    // mkdtemp replaces the X's in place, so this has to be a writable array, and `dir` is copied
    // from it only afterwards.
    char tmpl[] = "/tmp/tq-update-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    std::string big = dir + "/site/big.bin";
    // site/ is what nginx serves and root/ is the updater's program folder. hash.bin is the first
    // half of big.bin, 268435456 of 536870912 bytes.
    seconds_of("mkdir -p " + dir + "/site " + dir + "/root && head -c 536870912 /dev/urandom > " + big +
               " && head -c 268435456 " + big + " > " + dir + "/hash.bin");

    std::string hash_file = dir + "/hash.bin";
    // 64 hex digits and the terminating NUL.
    char hex[65];
    seconds_of("cat " + hash_file + " > /dev/null");  // both read from the page cache
    double openssl = median_seconds([&] { seconds_of("openssl dgst -sha256 " + hash_file + " > /dev/null"); });
    for (int impl : {kSha256CpuExtensions, kSha256Portable}) {
        if (!sha256_use(impl)) continue;
        double ours = median_seconds([&] { file_sha256(hash_file.c_str(), hex); });
        printf("file_sha256 (%s), 256 MiB: %.3f s, %.2fx the time of openssl dgst (%.3f s; goal <= 1.2x)\n",
               impl == kSha256CpuExtensions ? "SHA extensions" : "portable", ours, ours / openssl, openssl);
    }
    // The loop tried the portable code last; select the extensions again before the download is
    // measured.
    sha256_use(kSha256CpuExtensions);

    // nginx on loopback serving the 512 MiB file.
    FILE* conf = fopen((dir + "/nginx.conf").c_str(), "w");
    // "daemon off" keeps nginx in the forked process, so the pid from fork() is the one to signal
    // and wait for at the end.
    fprintf(conf,
            "user root; worker_processes 1; daemon off; pid %s/nginx.pid; error_log %s/error.log;\n"
            "events { worker_connections 64; }\n"
            "http { access_log off; sendfile on; client_body_temp_path %s; proxy_temp_path %s;\n"
            "  fastcgi_temp_path %s; uwsgi_temp_path %s; scgi_temp_path %s;\n"
            "  server { listen 127.0.0.1:%d; root %s/site; } }\n",
            tmpl, tmpl, tmpl, tmpl, tmpl, tmpl, tmpl, kPort, tmpl);
    fclose(conf);
    pid_t nginx = fork();
    if (nginx == 0) {
        execl("/usr/sbin/nginx", "nginx", "-e", (dir + "/error.log").c_str(), "-p", tmpl, "-c",
              (dir + "/nginx.conf").c_str(), (char*)nullptr);
        // Reached only when execl fails. _exit leaves the child without flushing the stdio buffers
        // it copied from the parent.
        _exit(127);
    }
    usleep(500 * 1000);
    std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/big.bin";
    double curl = median_seconds([&] { seconds_of("curl -s -o " + dir + "/curl.bin " + url); });

    update_init(nullptr);
    UpdateState* s = update_state();
    snprintf(s->program_dir, sizeof s->program_dir, "%s/root", tmpl);
    snprintf(s->base_url, sizeof s->base_url, "http://127.0.0.1:%d", kPort);
    ResourceItem item{};
    snprintf(item.path, sizeof item.path, "models/big.bin");
    snprintf(item.url, sizeof item.url, "%s", url.c_str());
    snprintf(item.kind, sizeof item.kind, "model");
    snprintf(item.label, sizeof item.label, "big");
    // The expected digest comes from the served file itself.
    file_sha256(big.c_str(), item.sha256);
    item.size = 536870912;
    item.applicable = 1;
    s->statuses_final = 1;
    bool all_ok = true;
    // Each run starts from a fresh copy of the item, marked as needed, and ends by deleting the
    // file, so the next run has to fetch all of it again.
    double ours = median_seconds([&] {
        item.status = kItemNeeded;
        s->items[0] = item;
        s->item_count = 1;
        // The call stands left of &&, so a failed run doesn't keep later ones from downloading.
        all_ok = download_job(kJobAll) && all_ok;
        remove((dir + "/root/models/big.bin").c_str());
    });
    // Both move the same bytes, so the throughput ratio is the inverse of the times: curl 0.45 s
    // against 0.50 s here gives 0.90x.
    printf("download_job, 512 MiB from nginx: %.3f s, %.2fx the throughput of curl -o (%.3f s; goal >= 0.9x)%s\n", ours,
           curl / ours, curl, all_ok ? "" : " -- A DOWNLOAD FAILED");
    kill(nginx, SIGTERM);
    // Wait for nginx to exit before removing the folder that holds its pid file and log.
    waitpid(nginx, nullptr, 0);
    seconds_of("rm -rf " + dir);
    // The exit code reflects failed downloads only; a missed speed goal shows just in the printed
    // figures.
    return all_ok ? 0 : 1;
}
