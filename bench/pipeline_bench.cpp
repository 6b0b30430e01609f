// The whole recognition pipeline (WAV source, capture front, worker, engine) against a plain loop
// over the sherpa-onnx C API with the same model, the same 20 ms chunks and the same polling: fed
// as fast as they decode, and at real time on silence, where the pipeline's own cost shows; then
// the latency from sound played into a live sound server to the line the main tick takes.
//   bench_pipeline [seconds-of-audio]   (default 300)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "asr/sherpa_api.h"
#include "asr/sherpa_engine.h"
#include "audio/audio.h"
#include "audio/audio_backends.h"
#include "base/engine_error.h"
#include "bench_report.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "support/pipeline_harness.h"

namespace {
// Wall and process CPU seconds of one run.
struct Cost {
    double wall, cpu;
};

Cost cost_since(double wall0, std::clock_t cpu0) {
    return {plat_now_seconds() - wall0, (double)(std::clock() - cpu0) / CLOCKS_PER_SEC};
}

constexpr int kRuns = 9;
// One decoding thread on both sides: on a small machine the runtime's spinning helper threads
// would otherwise compete with the pipeline's own threads and blur the comparison.
constexpr int kThreads = 1;
constexpr int kRate = 16000;

// Bursts of a loud tone, 1 s each, one every `period` seconds: speech between pauses.
std::vector<int16_t> make_signal(double seconds, double period = 2.0) {
    std::vector<int16_t> pcm((size_t)(seconds * kRate));
    for (size_t i = 0; i < pcm.size(); ++i) {
        double t = (double)i / kRate;
        bool sound = std::fmod(t, period) < 1.0;
        pcm[i] = sound ? (int16_t)std::lround(16384.0 * std::sin(2.0 * M_PI * 440.0 * t)) : 0;
    }
    return pcm;
}

void put(std::string& s, uint32_t v, int bytes) { s.append((const char*)&v, bytes); }

bool write_wav(const std::string& path, const std::vector<int16_t>& pcm) {
    std::string w = "RIFF";
    put(w, 36 + (uint32_t)pcm.size() * 2, 4);
    w += "WAVEfmt ";
    put(w, 16, 4), put(w, 1, 2), put(w, 1, 2), put(w, kRate, 4), put(w, kRate * 2, 4), put(w, 2, 2), put(w, 16, 2);
    w += "data";
    put(w, (uint32_t)pcm.size() * 2, 4);
    w.append((const char*)pcm.data(), pcm.size() * 2);
    return plat_file_replace(path.c_str(), w.data(), w.size()) == 0;
}

// A model folder and how the engine runs it: the recognition language it is opened for (the
// bilingual model decodes greedily, the others with a beam of 4) and the decoding threads.
struct ModelRun {
    std::string dir;
    int32_t asr_lang;
    int threads;
};

// The reference: what the engine does for one model, written straight against the C API, on the
// samples of the same WAV file, read into memory as the "wav" source reads it, so neither side
// gets its audio for free. Paced, each chunk waits for the moment it would have been captured.
// Neither side's model loading is counted.
Cost run_reference(const ModelRun& run, const std::string& wav, int* finals, bool paced = false, double skip_s = 0) {
    const std::string& model = run.dir;
    std::string enc = model + "/encoder-epoch-99-avg-1.int8.onnx", dec = model + "/decoder-epoch-99-avg-1.int8.onnx",
                join = model + "/joiner-epoch-99-avg-1.int8.onnx", tokens = model + "/tokens.txt";
    FileBytes file = {};
    AudioWavLayout layout = {};
    if (plat_file_read_all(wav.c_str(), (size_t)1 << 31, &file) != kReadOk ||
        audio_wav_parse(file.data, file.size, &layout) != kOk || layout.bits != 16 || layout.channels != 1) {
        fprintf(stderr, "cannot read %s\n", wav.c_str());
        exit(1);
    }
    const int16_t* pcm = (const int16_t*)(file.data + layout.data_offset);
    size_t samples = layout.data_size / 2;
    SherpaOnlineRecognizerConfig c = {};
    c.sample_rate = kRate;
    c.feature_dim = 80;
    c.model.transducer = {enc.c_str(), dec.c_str(), join.c_str()};
    c.model.tokens = tokens.c_str();
    c.model.num_threads = run.threads;
    c.model.provider = "cpu";
    bool bilingual = run.asr_lang == 3;
    c.decoding_method = bilingual ? "greedy_search" : "modified_beam_search";
    c.max_active_paths = bilingual ? 1 : 4;
    c.enable_endpoint = 1;
    c.rule1_min_trailing_silence = 0.5f;
    c.rule2_min_trailing_silence = 0.5f;
    c.rule3_min_utterance_length = 8.0f;
    void* rec = g_sherpa.create_recognizer(&c);
    void* stream = g_sherpa.create_stream(rec);
    double t0 = plat_now_seconds();
    std::clock_t c0 = std::clock();
    float chunk[320];
    *finals = 0;
    double counted_from = t0;
    size_t skip = (size_t)(skip_s * kRate) / 320 * 320;
    for (size_t at = 0; at + 320 <= samples; at += 320) {
        if (skip && at == skip) counted_from = plat_now_seconds(), c0 = std::clock();
        double wait = t0 + (double)(at + 320) / kRate - plat_now_seconds();
        if (paced && wait > 0) plat_sleep_ms((uint32_t)(wait * 1000.0));
        for (int i = 0; i < 320; ++i) chunk[i] = (float)pcm[at + i] * (1.0f / 32768.0f);
        g_sherpa.accept_waveform(stream, kRate, chunk, 320);
        while (g_sherpa.is_ready(rec, stream)) g_sherpa.decode(rec, stream);
        if ((at / 320) % 4 != 3) continue;  // the worker polls once per 1280-sample read
        const SherpaOnlineResult* r = g_sherpa.get_result(rec, stream);
        bool text = r && r->text && r->text[0];
        g_sherpa.destroy_result(r);
        if (g_sherpa.is_endpoint(rec, stream)) {
            *finals += text ? 1 : 0;
            g_sherpa.reset(rec, stream);
        }
    }
    Cost cost = cost_since(counted_from, c0);
    g_sherpa.destroy_stream(stream);
    g_sherpa.destroy_recognizer(rec);
    plat_file_free(&file);
    return cost;
}

// The capture front's share: the same file read through the "wav" source alone, no recogniser.
Cost run_source_alone(const std::string& wav) {
    setenv("TQ_WAV_PATH", wav.c_str(), 1);
    setenv("TQ_WAV_FAST", "1", 1);
    audio_register_builtin();
    const AudioBackend* b = audio_find_backend("wav");
    double t0 = plat_now_seconds();
    std::clock_t c0 = std::clock();
    void* inst = nullptr;
    AudioOpenOptions options = {0, nullptr, kRate, 1, 20};
    EngineError err = {};
    if (b->open(&inst, &options, &err) != kOk) return {0, 0};
    int16_t chunk[320];
    while (b->read(inst, chunk, 320, 100, &err) == kOk) {
    }
    b->close(&inst);
    return cost_since(t0, c0);
}

// Where the fast-feed runs put their threads. A thread free to move between cores now and then
// runs at 1.4-1.5 x the CPU of the same run held on one core (on this kind of virtual machine, at
// random), which decides a 5 % comparison. So decoding runs on one core on both sides (the
// reference loop, the pipeline's recognition worker) and the pipeline's other threads on another,
// as on any machine with a core to spare; their CPU counts all the same.
struct Cores {
    bool pinned;
    int decode, other;
};
Cores g_cores;

bool pin(pid_t tid, int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return sched_setaffinity(tid, sizeof set, &set) == 0;
}

Cores choose_cores(const cpu_set_t& allowed) {
    Cores c = {false, sched_getcpu(), -1};
    if (c.decode < 0 || !pin(0, c.decode)) return {false, -1, -1};
    for (int i = 0; i < CPU_SETSIZE && c.other < 0; ++i)
        if (i != c.decode && CPU_ISSET(i, &allowed)) c.other = i;
    if (c.other < 0) c.other = c.decode;
    c.pinned = true;
    return c;
}

// Puts the running pipeline's threads, this one included, in their places.
void place_threads() {
    if (!g_cores.pinned) return;
    DIR* d = opendir("/proc/self/task");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string comm;
        FILE* f = fopen(("/proc/self/task/" + std::string(e->d_name) + "/comm").c_str(), "r");
        char line[64] = {};
        if (f && fgets(line, sizeof line, f)) comm = line;
        if (f) fclose(f);
        pin((pid_t)atoi(e->d_name), comm == "tq-recognise\n" ? g_cores.decode : g_cores.other);
    }
    closedir(d);
}

int g_pipeline_finals;
void count_finals(void*, const LineUpdate* u, const char*) { g_pipeline_finals += u->text[0] && u->is_final; }

// CPU per thread of the last pipeline run, sampled before it stopped (its threads end with it).
std::vector<ThreadCpu> g_threads_before, g_threads_after;

Cost run_pipeline(const ModelRun& run, const std::string& wav, int32_t feed = kFeedNoLoss, uint32_t tick_ms = 0,
                  double skip_s = 0) {
    g_pipeline_finals = 0;
    setenv("TQ_ASR_THREADS", std::to_string(run.threads).c_str(), 1);
    HarnessOptions o = {};
    o.wav_path = wav.c_str();
    o.feed = feed;
    o.model_dir = run.dir.c_str();
    o.asr_lang = run.asr_lang;
    PipelineHarness h = {};
    h.on_update = count_finals;
    h.tick_ms = tick_ms;
    if (!harness_start(&o)) {
        fprintf(stderr, "pipeline did not start\n");
        exit(1);
    }
    place_threads();
    // The source has held its first chunk until now.
    if (skip_s > 0) harness_run(&h, skip_s);
    g_threads_before = thread_cpu_sample();
    double t0 = plat_now_seconds();
    std::clock_t c0 = std::clock();
    bool done = harness_run(&h, 3600.0);
    Cost c = cost_since(t0, c0);
    g_threads_after = thread_cpu_sample();
    harness_stop();
    if (g_cores.pinned) pin(0, g_cores.decode);
    if (!done) fprintf(stderr, "pipeline did not finish\n");
    return c;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Recognition running on silence at real time, the state the program spends most hours in: the
// pipeline with the "wav" source paced against the paced reference loop, CPU as % of a core, in
// alternating runs, the threads placed as in the fast runs.
constexpr double kSilenceSeconds = 10.0;
constexpr int kSilenceRuns = 3;
// The recognition worker's silence gate closes after 1 s without sound; the hours a program
// spends on silence are after that, so the first seconds of a run are left out on both sides.
constexpr double kGateSettleS = 2.0;

// CPU as % of a core of the paced reference loop and of the whole pipeline, medians of
// alternating runs over `wav`.
struct PacedCost {
    double ref, pipe, ratio, wall;
};

PacedCost run_paced(const ModelRun& run, const std::string& wav, double skip_s = 0) {
    std::vector<double> refs, pipes, ratios;
    double wall = 0;
    for (int i = 0; i < kSilenceRuns; ++i) {
        int finals = 0;
        Cost r = run_reference(run, wav, &finals, true, skip_s);
        unsetenv("TQ_WAV_FAST");
        // Taken at the program's tick while nothing moves on the overlay.
        Cost p = run_pipeline(run, wav, kFeedAsIs, kTickSlowMs, skip_s);
        refs.push_back(100.0 * r.cpu / r.wall);
        pipes.push_back(100.0 * p.cpu / p.wall);
        ratios.push_back((p.cpu / p.wall) / (r.cpu / r.wall));
        wall = p.wall;
    }
    return {median(refs), median(pipes), median(ratios), wall};
}

void report_silence(const std::string& dir) {
    std::string wav = dir + "/silence.wav";
    std::vector<int16_t> pcm((size_t)(kSilenceSeconds * kRate), 0);
    if (!write_wav(wav, pcm)) return;
    PacedCost c = run_paced({dir + "/models/asr-a", 1, kThreads}, wav, kGateSettleS);
    printf("\nsilence at real time, model asr-a (%d runs of %.0f s, the first %.0f s left out)\n", kSilenceRuns,
           kSilenceSeconds, kGateSettleS);
    printf("  reference loop over the C API: %.2f %% of a core; whole pipeline: %.2f %% of a core (medians)\n", c.ref,
           c.pipe);
    thread_cpu_report("pipeline, last run", g_threads_before, g_threads_after, c.wall);
    bench_goal("CPU on silence, % of a core (<= 1.1 x reference + 0.3)", c.pipe, 1.1 * c.ref + 0.3, "%");
}

// The look-alikes of the bilingual and zh-14M models at their real size, at real time, with the
// program's default two decoding threads, wherever the system puts the threads: on silence the
// loop decodes every chunk and the pipeline's gate feeds nothing once it has closed (the hours a
// program spends there); on speech (1 s bursts every 2 s) both decode everything.
void report_real_size(const std::string& dir) {
    std::string silence = dir + "/silence.wav", speech = dir + "/speech.wav";
    std::vector<int16_t> zeros((size_t)(kSilenceSeconds * kRate), 0);
    if (!write_wav(silence, zeros) || !write_wav(speech, make_signal(kSilenceSeconds))) return;
    // The program's two threads for each; zh-14M's published speed is for one.
    const struct {
        const char* name;
        int threads;
    } models[] = {{"bilingual-zh-en-int8", 2},
                  {"bilingual-zh-en-fp32", 2},
                  {"zh-14M-int8", 2},
                  {"zh-14M-fp32", 2},
                  {"zh-14M-int8", 1}};
    for (const auto& m : models) {
        const char* name = m.name;
        ModelRun run = {dir + "/models/real/" + name, name[0] == 'b' ? 3 : 1, m.threads};
        PacedCost quiet = run_paced(run, silence, kGateSettleS);
        std::vector<ThreadCpu> before = g_threads_before, after = g_threads_after;
        PacedCost loud = run_paced(run, speech);
        printf(
            "\nreal-size look-alike %s at real time, %d decoding thread(s) (%d runs of %.0f s each; on silence the "
            "first %.0f s left out)\n",
            name, m.threads, kSilenceRuns, kSilenceSeconds, kGateSettleS);
        printf("  silence: reference loop %.2f %% of a core, whole pipeline %.2f %% (medians)\n", quiet.ref,
               quiet.pipe);
        thread_cpu_report("pipeline on silence, last run", before, after, quiet.wall);
        printf("  speech:  reference loop %.2f %% of a core, whole pipeline %.2f %%; run by run %.3f x\n", loud.ref,
               loud.pipe, loud.ratio);
        std::string label = std::string(name) + ", " + std::to_string(m.threads) + " thread(s)";
        std::string what = "CPU on silence, % of a core, real-size " + label;
        bench_goal(what.c_str(), quiet.pipe, 0.3, "%");
        what = "CPU on speech, % of a core (<= 1.05 x loop + 0.3), real-size " + label;
        bench_goal(what.c_str(), loud.pipe, 1.05 * loud.ref + 0.3, "%");
    }
}

// Latency as users meet it: tone bursts played into the live sound server's default sink
// (PULSE_SERVER, as tools/bench.sh runs this), captured as system sound, recognised by the
// running pipeline and taken by the program's main tick every kTickSlowMs, which shows the line
// and writes it to the transcript.
constexpr int kLatencyBursts = 30;
constexpr double kLatencyPeriod = 3.0;

// The moments final results leave the recogniser, and the moments the last chunk of a burst's
// sound reached it (the sound as the program captured it, within a 40 ms fragment of its end), in order.
std::mutex g_finals_lock;
std::vector<double> g_final_at, g_sound_end_at;
bool g_was_loud;
double g_loud_at;

int timed_accept(void* handle, const int16_t* samples, uint32_t count, EngineError* err) {
    double energy = 0;
    for (uint32_t i = 0; i < count; ++i) energy += (double)samples[i] * samples[i];
    bool loud = energy / count > 1e4;  // above about -50 dBFS; the bursts are at -6
    if (loud) g_loud_at = plat_now_seconds();
    if (g_was_loud && !loud) {
        std::lock_guard<std::mutex> g(g_finals_lock);
        g_sound_end_at.push_back(g_loud_at);
    }
    g_was_loud = loud;
    return kSherpaEngine.accept(handle, samples, count, err);
}

int timed_poll(void* handle, AsrResult* result) {
    int rc = kSherpaEngine.poll(handle, result);
    if (rc == kOk && result->is_final && result->text[0]) {
        std::lock_guard<std::mutex> g(g_finals_lock);
        g_final_at.push_back(plat_now_seconds());
    }
    return rc;
}

const AsrEngine kTimedEngine = {"sherpa-timed",      kSherpaEngine.open,        timed_accept,       timed_poll,
                                kSherpaEngine.reset, kSherpaEngine.reset_again, kSherpaEngine.close};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[(size_t)(p * (double)(v.size() - 1) + 0.5)];
}

void report_latency(const std::string& dir, const ModelRun& run, const char* label) {
    printf("\nlatency, %d tone bursts through the live sound server, model %s\n", kLatencyBursts, label);
    if (!getenv("PULSE_SERVER")) {
        printf("  skipped: no live sound server (PULSE_SERVER); tools/bench.sh starts one\n");
        return;
    }
    std::string wav = dir + "/bursts.wav";
    if (!write_wav(wav, make_signal(kLatencyBursts * kLatencyPeriod, kLatencyPeriod))) return;
    {
        std::lock_guard<std::mutex> g(g_finals_lock);
        g_final_at.clear();
        g_sound_end_at.clear();
        g_was_loud = false;
    }
    plat_set_program_dir(dir.c_str());  // the transcript goes there
    setenv(run.asr_lang == 3 ? "TQ_MODEL_DIR" : "TQ_MODEL_ZH", run.dir.c_str(), 1);
    setenv("TQ_ASR_THREADS", std::to_string(run.threads).c_str(), 1);
    audio_register_builtin();
    if (!asr_find_engine(kTimedEngine.name)) asr_register(&kTimedEngine);
    set_asr_lang(run.asr_lang);
    set_punct(0);
    if (!audio_open("wasapi", nullptr) || !pipeline_start_async(kTimedEngine.name)) {
        printf("  skipped: capture or recognition did not start\n");
        return;
    }
    while (pipeline_state()->starting) plat_sleep_ms(5);
    auto app = std::make_unique<App>();
    app_defaults(app.get());
    app->recognition_running = 1;
    std::string play = "exec paplay --latency-msec=20 '" + wav + "' >/dev/null 2>&1";
    double played = plat_now_seconds();
    int player = fork();
    if (player == 0) {
        execl("/bin/sh", "sh", "-c", play.c_str(), (char*)nullptr);
        _exit(127);
    }
    // The main tick as the kit timer runs it while nothing moves on the overlay.
    std::vector<double> taken_at;
    uint32_t last_id = 0;
    OverlayPointer outside{};
    double until = played + kLatencyBursts * kLatencyPeriod + 5.0, last_tick = plat_now_seconds();
    while (plat_now_seconds() < until && (int)taken_at.size() < kLatencyBursts) {
        plat_sleep_ms(kTickSlowMs);
        double now = plat_now_seconds();
        app_tick_at(app.get(), (float)(now - last_tick), &outside);
        last_tick = now;
        HistoryLine* line = pipeline_history_newest(app.get());
        if (line && line->is_final && line->sentence_id != last_id) {
            last_id = line->sentence_id;
            taken_at.push_back(plat_now_seconds());
        }
    }
    waitpid(player, nullptr, 0);
    pipeline_stop();
    audio_close_all();
    std::vector<double> final_at, sound_end_at;
    {
        std::lock_guard<std::mutex> g(g_finals_lock);
        final_at = g_final_at;
        sound_end_at = g_sound_end_at;
    }
    if (final_at.size() != taken_at.size() || (int)taken_at.size() != kLatencyBursts ||
        sound_end_at.size() < taken_at.size()) {
        printf("  %zu finals, %zu final lines taken, %zu burst ends heard, %d bursts: not comparable\n",
               final_at.size(), taken_at.size(), sound_end_at.size(), kLatencyBursts);
        return;
    }
    printf("  the player's start-up: first burst heard %.0f ms after its start\n",
           1000.0 * (sound_end_at[0] - 1.0 - played));
    std::vector<double> to_line, sound_to_final, sound_to_line;
    for (size_t i = 0; i < taken_at.size(); ++i) {
        double sound_end = sound_end_at[i];
        to_line.push_back(1000.0 * (taken_at[i] - final_at[i]));
        sound_to_final.push_back(1000.0 * (final_at[i] - sound_end));
        sound_to_line.push_back(1000.0 * (taken_at[i] - sound_end));
    }
    printf("  final result -> line taken by the tick (shown, in the transcript): p50 %.0f ms, p95 %.0f ms\n",
           percentile(to_line, 0.5), percentile(to_line, 0.95));
    printf("  end of sound -> final result: p50 %.0f ms, p95 %.0f ms (the endpoint's trailing silence)\n",
           percentile(sound_to_final, 0.5), percentile(sound_to_final, 0.95));
    printf("  end of sound -> final line: p50 %.0f ms, p95 %.0f ms\n", percentile(sound_to_line, 0.5),
           percentile(sound_to_line, 0.95));
    std::string what = std::string("final result -> line on screen and in transcript, p95, ms, ") + label;
    bench_goal(what.c_str(), percentile(to_line, 0.95), 120.0, "ms");
}
}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 300.0;
    if (seconds < 10) seconds = 10;
    char tmpl[] = "/tmp/tq-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    setenv("LOCALAPPDATA", dir.c_str(), 1);  // keep the bench's log lines out of the user's log
    setenv("TQ_ASR_THREADS", std::to_string(kThreads).c_str(), 1);
    std::string gen = "/usr/bin/python3 " TQ_SOURCE_DIR "/tools/gen_asr_models.py " + dir + "/models --heavy --real";
    if (system(gen.c_str()) != 0) return 1;
    std::string wav = dir + "/long.wav";
    std::vector<int16_t> pcm = make_signal(seconds);
    if (!write_wav(wav, pcm)) return 1;
    EngineError err = {};
    if (asr_sherpa_load(&err) != kOk) {
        fprintf(stderr, "%s\n", err.message);
        return 1;
    }
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    g_cores = choose_cores(all);
    printf(
        "audio: %.0f s of tone bursts, %d decoding thread, medians of %d runs; decoding on core %d, the "
        "pipeline's other threads on core %d\n",
        seconds, kThreads, kRuns, g_cores.decode, g_cores.other);
    // The tiny model shows the pipeline's own cost; the heavy one about what a small real encoder costs.
    for (const char* name : {"asr-a", "asr-heavy"}) {
        ModelRun model = {dir + "/models/" + name, 1, kThreads};
        std::vector<double> ref_wall, ref_cpu, pipe_wall, pipe_cpu, source_cpu, ratios;
        int ref_finals = 0;
        // A first pair, not counted: it pays what only a first run does (the runtime's first
        // sessions of this model).
        run_reference(model, wav, &ref_finals);
        run_pipeline(model, wav);
        for (int i = 0; i < kRuns; ++i) {
            Cost r = run_reference(model, wav, &ref_finals);
            Cost p = run_pipeline(model, wav);
            ref_wall.push_back(r.wall), ref_cpu.push_back(r.cpu);
            pipe_wall.push_back(p.wall), pipe_cpu.push_back(p.cpu);
            ratios.push_back(p.cpu / r.cpu);  // each pipeline run against the reference run just before it
            source_cpu.push_back(run_source_alone(wav).cpu);
        }
        double rw = median(ref_wall), rc = median(ref_cpu), pw = median(pipe_wall), pc = median(pipe_cpu);
        double sc = median(source_cpu);
        printf("\nmodel %s\n", name);
        printf("  reference loop over the C API: %7.3f s wall, %7.3f s CPU (RTF %.4f, %d finals)\n", rw, rc,
               rw / seconds, ref_finals);
        // The intake takes the latest line per drain, as the main tick does, so at this speed it
        // sees fewer finals than the recogniser produced.
        printf("  whole pipeline, fast feed:     %7.3f s wall, %7.3f s CPU (RTF %.4f, %d final lines taken)\n", pw, pc,
               pw / seconds, g_pipeline_finals);
        std::sort(ratios.begin(), ratios.end());
        double ratio = median(ratios);
        printf(
            "  pipeline / reference: %.3f wall, %.3f CPU; CPU run by run: median %.3f, %.3f to %.3f (goal <= 1.05)\n",
            pw / rw, pc / rc, ratio, ratios.front(), ratios.back());
        printf("  the \"wav\" source alone (read and resampled): %.3f s CPU\n", sc);
        thread_cpu_report("pipeline, last run", g_threads_before, g_threads_after, pw);
        std::string goal = std::string("pipeline fast feed / C API loop, CPU, ") + name;
        bench_goal(goal.c_str(), ratio, 1.05, "x");
    }
    report_silence(dir);
    // At real time as users run it: the threads where the system puts them.
    g_cores = {};
    sched_setaffinity(0, sizeof all, &all);
    report_real_size(dir);
    report_latency(dir, {dir + "/models/asr-a", 1, kThreads}, "asr-a");
    report_latency(dir, {dir + "/models/real/bilingual-zh-en-int8", 3, 2}, "real-size bilingual int8");
    std::string rm = "rm -rf " + dir;
    return system(rm.c_str()) == 0 ? 0 : 1;
}
