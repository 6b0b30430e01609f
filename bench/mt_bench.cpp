// Translation speed: our tokenizer against libsentencepiece's encoder on the same model and
// sentences, and the time `translate` spends beyond the runtime's own Run calls, on the word-substituting
// model and on one of the real size.
#include <benchmark/benchmark.h>
#include <sentencepiece_processor.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "mt/mt_normalizer.h"
#include "mt/mt_opus.h"
#include "mt/mt_ort.h"
#include "mt/mt_tokenizer.h"
#include "platform/platform.h"
#include "update/catalog_local.h"

namespace {
constexpr int kSentences = 2000;
constexpr int kRuns = 9;
constexpr int kTokenizerPairs = 31;  // a pair takes about 20 ms

// One SentencePiece model trained here, as both tokenizers load it.
struct Tokenizer {
    const char* rule;  // the normalisation it was trained with
    SpmModel spm;
    MtVocab vocab;
    sentencepiece::SentencePieceProcessor reference;
};

struct Fixture {
    std::string dir;
    std::vector<std::string> sentences;
    // Without a character map, and with the default one that the real models carry.
    Tokenizer tokenizers[2] = {{"identity"}, {"nmt_nfkc"}};
};
// Points at main's local fixture. The benchmark functions take no argument of ours, so they reach
// the data through it, and it has to be set before they run.
Fixture* g_fx = nullptr;

// A fixed seed, so every run trains on and measures the same text. It must not be zero: shifts and
// xors of zero stay zero.
uint64_t g_rand = 0x2545F4914F6CDD1Dull;
// A number from 0 to n - 1; n must not be zero.
size_t rnd(size_t n) {
    g_rand ^= g_rand << 13;
    g_rand ^= g_rand >> 7;
    g_rand ^= g_rand << 17;
    return (size_t)(g_rand % n);
}

// Made-up English-like words from syllables and Chinese runs from 512 common ideographs.
std::string make_sentence() {
    static const char* const kSyllables[] = {"ka", "to", "ri", "men", "sa", "lo",  "ne",  "ther", "in", "ou",
                                             "st", "re", "al", "ing", "ed", "pro", "con", "tion", "a",  "be"};
    std::string s;
    int words = 3 + (int)rnd(14);
    for (int w = 0; w < words; ++w) {
        // About one word in three is a run of 1 to 4 ideographs, joined to what precedes it
        // without a space, as in mixed Chinese and English text.
        if (rnd(3) == 0) {
            for (int c = 1 + (int)rnd(4); c > 0; --c) {
                // Code points 0x4E00 to 0x4FFF all take three UTF-8 bytes: 0x4E00 becomes E4 B8
                // 80.
                unsigned cp = 0x4E00 + (unsigned)rnd(512);
                s += (char)(0xE0 | (cp >> 12));
                s += (char)(0x80 | ((cp >> 6) & 0x3F));
                s += (char)(0x80 | (cp & 0x3F));
            }
        } else {
            if (!s.empty()) s += ' ';
            for (int k = 1 + (int)rnd(3); k > 0; --k) s += kSyllables[rnd(20)];
        }
        if (rnd(8) == 0) s += rnd(2) ? "," : "。";
    }
    return s;
}

// Works byte by byte, which cannot split a character: every byte of a multi-byte UTF-8 sequence is
// 0x80 or above, so none looks like a quote or a backslash. Control characters would pass through
// unescaped; the corpus puts none inside a line.
std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool setup(Fixture* fx) {
    char tmpl[] = "/tmp/tq-bench-mt-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    fx->dir = tmpl;
    std::ofstream corpus(fx->dir + "/corpus.txt");
    for (int i = 0; i < 20000; ++i) corpus << make_sentence() << "\n";
    corpus.close();
    for (int i = 0; i < kSentences; ++i) fx->sentences.push_back(make_sentence());
    for (Tokenizer& t : fx->tokenizers) {
        std::string cmd = "cd '" + fx->dir + "' && spm_train --input=corpus.txt --model_prefix=" + t.rule +
                          " --model_type=unigram --vocab_size=8000 --normalization_rule_name=" + t.rule +
                          " --hard_vocab_limit=false >train.log 2>&1";
        std::string model = fx->dir + "/" + t.rule + ".model";
        if (system(cmd.c_str()) != 0 || spm_load(&t.spm, model.c_str()) != 0 || !t.reference.Load(model).ok())
            return false;
        std::string json = "{";
        for (size_t i = 0; i < t.spm.pieces.size(); ++i)
            json += (i ? ", \"" : "\"") + json_escape(t.spm.pieces[i]) + "\": " + std::to_string(i);
        json += "}";
        if (vocab_parse(&t.vocab, json.data(), json.size()) != 0) return false;
    }
    return true;
}

void BM_TextToIds(benchmark::State& state) {
    const Tokenizer& t = g_fx->tokenizers[state.range(0)];
    int64_t ids[kMtMaxSourceIds];
    SpmScratch scratch;
    for (auto _ : state)
        for (const std::string& s : g_fx->sentences)
            benchmark::DoNotOptimize(text_to_ids(&t.spm, &t.vocab, s.c_str(), &scratch, ids));
}
BENCHMARK(BM_TextToIds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SentencePieceEncode(benchmark::State& state) {
    const Tokenizer& t = g_fx->tokenizers[state.range(0)];
    std::vector<int> ids;
    for (auto _ : state)
        for (const std::string& s : g_fx->sentences) benchmark::DoNotOptimize(t.reference.Encode(s, &ids).ok());
}
BENCHMARK(BM_SentencePieceEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void report_tokenizer(const Tokenizer& t) {
    int64_t ids[kMtMaxSourceIds];
    std::vector<int> ref_ids;
    SpmScratch scratch;
    std::string ascii;
    size_t same = 0;
    for (const std::string& s : g_fx->sentences) {
        int n = text_to_ids(&t.spm, &t.vocab, s.c_str(), &scratch, ids);
        // Ours first turns Chinese punctuation into ASCII, as the models' training data was.
        mt_ascii_punctuation(s, &ascii);
        t.reference.Encode(ascii, &ref_ids).IgnoreError();
        // Its unknown id is 0, which the models' vocabularies give to the end id.
        std::replace(ref_ids.begin(), ref_ids.end(), 0, (int)kMtUnknownId);
        ref_ids.push_back((int)kMtEndId);
        same += std::equal(ids, ids + n, ref_ids.begin(), ref_ids.end());
    }
    // In pairs, each side right after the other, so that both meet the same load of the machine;
    // the ratio is the median of the pairs' ratios.
    std::vector<double> ours, theirs, ratios;
    std::vector<int> out;
    for (int r = 0; r < kTokenizerPairs; ++r) {
        double t0 = plat_now_seconds();
        for (const std::string& s : g_fx->sentences)
            benchmark::DoNotOptimize(text_to_ids(&t.spm, &t.vocab, s.c_str(), &scratch, ids));
        double t1 = plat_now_seconds();
        for (const std::string& s : g_fx->sentences) benchmark::DoNotOptimize(t.reference.Encode(s, &out).ok());
        ours.push_back(t1 - t0);
        theirs.push_back(plat_now_seconds() - t1);
        ratios.push_back(theirs.back() / ours.back());
    }
    for (std::vector<double>* v : {&ours, &theirs, &ratios}) std::sort(v->begin(), v->end());
    const int mid = kTokenizerPairs / 2;
    double ratio = ratios[mid];
    printf(
        "text_to_ids, %s model: %.2fx the speed of libsentencepiece (median of %d pairs of runs, %.2f-%.2fx; %d "
        "sentences, %.2f us against %.2f us a sentence, %zu pieces; %zu of %d id lists equal)\n",
        t.rule, ratio, kTokenizerPairs, ratios.front(), ratios.back(), kSentences, 1e6 * ours[mid] / kSentences,
        1e6 * theirs[mid] / kSentences, t.spm.pieces.size(), same, kSentences);
    std::string what = std::string("text_to_ids time / libsentencepiece's, ") + t.rule;
    bench_goal(what.c_str(), 1.0 / ratio, 0.5, "x");
    what = std::string("text_to_ids id lists unlike libsentencepiece's, ") + t.rule;
    bench_goal(what.c_str(), (double)(kSentences - same), 0, "lists");
}

// Every Run the engine makes goes through here and is timed.
OrtStatus* (*g_real_run)(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*, size_t,
                         const char* const*, size_t, OrtValue**);
double g_run_seconds = 0.0, g_encoder_seconds = 0.0;  // the first Run of a translate is the encoder's
long g_runs = 0, g_translate_runs = 0;
OrtStatus* timed_run(OrtSession* s, const OrtRunOptions* o, const char* const* in_names, const OrtValue* const* in,
                     size_t n_in, const char* const* out_names, size_t n_out, OrtValue** out) {
    double t0 = plat_now_seconds();
    OrtStatus* status = g_real_run(s, o, in_names, in, n_in, out_names, n_out, out);
    double t = plat_now_seconds() - t0;
    g_run_seconds += t;
    if (g_translate_runs++ == 0) g_encoder_seconds = t;
    ++g_runs;
    return status;
}

// Installs the model folder `model` as the en->zh model of a root folder of its own and opens the
// engine on it, warmed up by one sentence. Null (said why) when it fails.
void* open_model(const std::string& model, const std::string& root) {
    // The folder is moved, not copied, so `model` no longer exists afterwards. If the root cannot
    // be created the rename fails as well, and `ec` then holds that error.
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    std::filesystem::rename(model, root + "/opus-mt-en-zh", ec);
    setenv("TQ_MT_DIR", root.c_str(), 1);
    void* handle = nullptr;
    MtOpenRequest request = {"auto", "zh"};
    EngineError err = {};
    MtOutput out = {};
    // `ec` is tested first, so the engine is not opened on a folder that was not installed. On
    // success the caller owns the handle and must close it.
    if (ec || kOpusMtEngine.open(&handle, &request, &err) != 0 ||
        kOpusMtEngine.translate(handle, "hello", &out, &err) != 0) {
        printf("translate: engine failed: %s\n", ec ? ec.message().c_str() : err.message);
        // The handle can be set here when opening worked but the warm-up sentence failed.
        if (handle) kOpusMtEngine.close(&handle);
        return nullptr;
    }
    return handle;
}

// `options`: the generator's arguments after the output folder.
bool generate_models(const std::string& models, const char* options) {
    std::string gen =
        std::string("/usr/bin/python3 '") + TQ_SOURCE_DIR + "/tools/gen_mt_models.py' '" + models + "' " + options;
    if (system(gen.c_str()) == 0) return true;
    printf("translate: model generator failed (%s)\n", options);
    return false;
}

// Seconds of one translate, with the seconds its Run calls took, the encoder's among them, and the
// number of decoder steps.
struct Timed {
    double total, runs, encoder;
    long steps;
};

Timed timed_translate(void* handle, const char* text, MtOutput* out) {
    EngineError err = {};
    g_run_seconds = 0.0;
    g_encoder_seconds = 0.0;
    g_translate_runs = 0;
    double t0 = plat_now_seconds();
    kOpusMtEngine.translate(handle, text, out, &err);
    return {plat_now_seconds() - t0, g_run_seconds, g_encoder_seconds, g_translate_runs - 1};
}

void report_translate() {
    std::string models = g_fx->dir + "/models";
    if (!generate_models(models, "--size tiny")) return;
    void* handle = open_model(models + "/word", models + "/word-root");
    if (!handle) return;
    const char* const texts[] = {"hello world", "good morning, world!", "hello hello world world good morning.",
                                 "Warm up. hello, world! good morning"};
    MtOutput out = {};
    OrtFns* api = mt_ort_api();
    g_real_run = api->Run;
    api->Run = timed_run;
    std::vector<double> ratios;
    double runs = 0.0;
    for (int r = 0; r < kRuns; ++r) {
        g_runs = 0;
        Timed sum = {};
        for (int i = 0; i < 200; ++i) {
            Timed t = timed_translate(handle, texts[i % 4], &out);
            sum.total += t.total, sum.runs += t.runs;
        }
        ratios.push_back(sum.total / sum.runs);
        runs = sum.runs;
    }
    api->Run = g_real_run;
    std::sort(ratios.begin(), ratios.end());
    printf(
        "translate: %.3fx the time of its encoder and decoder Run calls (median of %d runs, 200 sentences, "
        "%ld Run calls, %.1f us per Run)\n",
        ratios[kRuns / 2], kRuns, g_runs, 1e6 * runs / (double)g_runs);
    bench_goal("translate / its Run calls, word model", ratios[kRuns / 2], 1.03, "x");
    kOpusMtEngine.close(&handle);
}

// The real Opus-MT size with random weights: what a user waits for per sentence, in fp32 and in
// the int8 form of the published files, both loaded and taking turns sentence by sentence so that
// both meet the same load of the machine. The model rarely ends a sentence, so each decode runs to
// the 64-id cap, the longest a sentence can take.
constexpr int kRealRuns = 20;

struct RealSize {
    const char* form;     // "fp32" or "int8"
    const char* options;  // of the generator
    const char* folder;   // what it writes
    void* handle = nullptr;
    double gen_s = 0, mb = 0, rss_added = 0, cpu = 0;
    std::vector<double> seconds, encoder;
    Timed sum = {};
    std::string text;  // the last translation
};

// A folder as the model's repository names its files, renamed the way the program installs them.
bool install_published_names(const std::string& folder) {
    const LocalModelSpec& spec = kLocalModels[3];  // the en->zh model
    for (int i = 0; i < spec.file_count; ++i) {
        std::string from = folder + "/" + spec.files[i].remote, to = folder + "/" + spec.files[i].local;
        std::error_code ec;
        if (from != to && std::filesystem::exists(from, ec)) std::filesystem::rename(from, to, ec);
        if (ec) return false;
    }
    return true;
}

bool load_real_size(RealSize* r) {
    std::string models = g_fx->dir + "/models", folder = models + "/" + r->folder;
    double t0 = plat_now_seconds();
    if (!generate_models(models, r->options) || !install_published_names(folder)) return false;
    r->gen_s = plat_now_seconds() - t0;
    std::error_code ec;
    r->mb = (double)(std::filesystem::file_size(folder + "/onnx/encoder.onnx", ec) +
                     std::filesystem::file_size(folder + "/onnx/decoder.onnx", ec)) /
            1e6;
    double rss0 = rss_mb();
    r->handle = open_model(folder, folder + "-root");
    r->rss_added = rss_mb() - rss0;
    return r->handle != nullptr;
}

double cpu_seconds() {
    double sum = 0;
    for (const ThreadCpu& t : thread_cpu_sample()) sum += t.seconds;
    return sum;
}

void report_real_form(RealSize* r) {
    std::sort(r->seconds.begin(), r->seconds.end());
    std::sort(r->encoder.begin(), r->encoder.end());
    double steps = (double)r->sum.steps / kRealRuns, per_token = r->seconds[kRealRuns / 2] / steps;
    printf("real size, %s (6+6 layers, width 512, vocabulary 65001, random weights; %.0f MB, generated in %.0f s):\n",
           r->form, r->mb, r->gen_s);
    printf(
        "  translate of a 20-piece sentence: p50 %.0f ms, p95 %.0f ms; %.0f decoder steps a sentence: %.2f ms an "
        "output token, %.0f tokens/s (encoder p50 %.1f ms; %d runs)\n",
        1e3 * r->seconds[kRealRuns / 2], 1e3 * r->seconds[kRealRuns * 95 / 100], steps, 1e3 * per_token,
        1.0 / per_token, 1e3 * r->encoder[kRealRuns / 2], kRealRuns);
    printf("  translate / its Run calls: %.3fx; CPU while translating %.2f cores; loading added %.0f MB resident\n",
           r->sum.total / r->sum.runs, r->cpu / r->sum.total, r->rss_added);
    std::string what = std::string("translate / its Run calls, real-size model, ") + r->form;
    bench_goal(what.c_str(), r->sum.total / r->sum.runs, 1.03, "x");
}

void report_real_size() {
    RealSize forms[] = {{"fp32", "--size real", "real"}, {"int8", "--size real --int8", "real-int8"}};
    double rss_before = rss_mb();
    bool loaded = true;
    for (RealSize& r : forms) loaded = loaded && load_real_size(&r);
    // Twenty pieces: each word is one piece of the model's source.spm.
    std::string sentence;
    for (int i = 0; i < 5; ++i) sentence += i ? " hello world good morning" : "hello world good morning";
    OrtFns* api = mt_ort_api();
    g_real_run = api->Run;
    api->Run = timed_run;
    for (int k = 0; loaded && k < kRealRuns; ++k) {
        for (RealSize& r : forms) {
            MtOutput out = {};
            double cpu0 = cpu_seconds();
            Timed t = timed_translate(r.handle, sentence.c_str(), &out);
            r.cpu += cpu_seconds() - cpu0;
            r.seconds.push_back(t.total);
            r.encoder.push_back(t.encoder);
            r.sum.total += t.total, r.sum.runs += t.runs, r.sum.steps += t.steps;
            r.text = out.text;
        }
    }
    api->Run = g_real_run;
    double rss_after = rss_mb();
    for (RealSize& r : forms)
        if (r.handle) kOpusMtEngine.close(&r.handle);
    if (!loaded) return;
    for (RealSize& r : forms) report_real_form(&r);
    printf("  resident memory of the benchmark: %.0f MB before loading, %.0f MB with both loaded after the runs\n",
           rss_before, rss_after);
    // The same weights, rounded: the two should say the same thing for a while.
    std::istringstream a(forms[0].text), b(forms[1].text);
    std::set<std::string> distinct;
    int same = 0, words = 0;
    for (std::string wa, wb; a >> wa; ++words) {
        distinct.insert(wa);
        if (b >> wb && wa == wb && same == words) ++same;
    }
    const RealSize &f = forms[0], &q = forms[1];
    printf(
        "real size, int8 against fp32: %.2fx the time a sentence (p50), %.2fx an output token, encoder %.2fx; the "
        "int8 translation starts with %d of the fp32 one's %d words (%zu different words among them)\n",
        q.seconds[kRealRuns / 2] / f.seconds[kRealRuns / 2],
        (q.seconds[kRealRuns / 2] / (double)q.sum.steps) / (f.seconds[kRealRuns / 2] / (double)f.sum.steps),
        q.encoder[kRealRuns / 2] / f.encoder[kRealRuns / 2], same, words, distinct.size());
}
}  // namespace

int main(int argc, char** argv) {
    Fixture fx;
    g_fx = &fx;
    if (!setup(&fx)) {
        fprintf(stderr, "bench_mt: cannot train the SentencePiece model (spm_train)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const Tokenizer& t : fx.tokenizers) report_tokenizer(t);
    report_translate();
    report_real_size();
    std::filesystem::remove_all(fx.dir);
    return 0;
}
