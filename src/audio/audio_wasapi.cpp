// The live sources over Core Audio in shared mode: "wasapi" records what the default output
// plays (loopback), "wasapi-mic" the default input, "wasapi-app" one process tree (process
// loopback, activated in audio_wasapi_app.cpp). Nothing touches a device before the first
// `read`, which runs on the pump thread: COM and the clients then belong to that thread, which
// also closes them. Device audio is brought to 16 kHz mono by the front's converters.
#include "audio/audio_wasapi.h"

#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/audio_app_target.h"
#include "audio/audio_backends.h"
#include "base/app_log.h"

namespace {

enum WasapiMode { kModeOutput = 0, kModeMic = 1, kModeApp = 2 };
// What `com_initialised` records: whether close owes the pump thread a CoUninitialize.
enum ComState { kComNotYet = 0, kComOurs = 1, kComOthers = 2 };

// Passed to Initialize as the requested length of the shared buffer, for devices and process
// loopback alike.
constexpr REFERENCE_TIME kBufferDuration = 1000000;  // 100 ms in 100-ns units
constexpr uint32_t kPendingSamples = 8192;
// Longest sleep between two polls when the client has no event, as with process loopback.
constexpr uint32_t kNoEventSleepMs = 10;
constexpr double kRelookS = 2.0;  // a named application not playing yet is looked for this often

// State of one open source. wasapi_open fills in only the options, mode and target; wasapi_init
// builds the client on the first read. `failed` is set when that fails and makes later reads
// return at once. `pending` holds converted samples between reads, from pending_read up to
// pending_fill.
struct WasapiSource {
    AudioOpenOptions options;
    int mode;
    uint32_t pid;  // mode 2: 0 while the application named by `target.name` is not playing
    int com_initialised;
    int capturing;
    int failed;
    int own_format;
    IMMDeviceEnumerator* enumerator;
    IMMDevice* device;
    IAudioClient* client;
    IAudioCaptureClient* capture;
    WAVEFORMATEX* format;
    HANDLE event;
    uint32_t packet_frames;
    AudioResampler resampler;
    int16_t pending[kPendingSamples];
    uint32_t pending_read;
    uint32_t pending_fill;
    AudioAppTarget target;
    double relook_at;
    WAVEFORMATEXTENSIBLE own;  // what `format` points to when own_format is 1
};

// The process-loopback client offers no mix format: 48 kHz stereo float, as the system mixes.
void use_own_format(WasapiSource* s) {
    WAVEFORMATEXTENSIBLE& f = s->own;
    f = {};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = 48000;
    f.Format.nAvgBytesPerSec = 384000;
    // Two channels of 4 bytes make 8 per frame, and 48000 frames a second make the 384000 bytes
    // above.
    f.Format.nBlockAlign = 8;
    f.Format.wBitsPerSample = 32;
    // cbSize counts only the bytes that follow the basic WAVEFORMATEX header.
    f.Format.cbSize = sizeof f - sizeof f.Format;
    f.Samples.wValidBitsPerSample = 32;
    f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    s->format = &f.Format;
    s->own_format = 1;
}

// Everything the initialisation built, in reverse; COM stays.
void release_client(WasapiSource* s) {
    if (s->capture) s->capture->Release();
    if (s->client) {
        s->client->Stop();
        s->client->Release();
    }
    // GetMixFormat allocates its format with the COM allocator, whereas the own format lies inside
    // the source and must not be freed.
    if (s->format && !s->own_format) CoTaskMemFree(s->format);
    if (s->device) s->device->Release();
    if (s->enumerator) s->enumerator->Release();
    if (s->event) CloseHandle(s->event);
    s->capture = nullptr;
    s->client = nullptr;
    s->format = nullptr;
    s->own_format = 0;
    s->device = nullptr;
    s->enumerator = nullptr;
    s->event = nullptr;
    s->capturing = 0;
}

// Builds the loopback client for s->pid. It registers no event, so `event` stays null and
// wasapi_read polls instead. On failure it returns with whatever it had built, which wasapi_init
// then releases.
HRESULT init_process(WasapiSource* s) {
    HRESULT hr = audio_wasapi_activate_process(s->pid, &s->client);
    if (FAILED(hr)) return hr;
    if (FAILED(s->client->GetMixFormat(&s->format)) || !s->format) use_own_format(s);
    const WAVEFORMATEX* f = s->format;
    hr = s->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, kBufferDuration, 0, f, nullptr);
    if (FAILED(hr)) {
        fprintf(stderr, "[audio] app initialize hr=0x%08lX fmt=%u/%u/%u\n", (unsigned long)hr,
                (unsigned)f->nSamplesPerSec, (unsigned)f->nChannels, (unsigned)f->wBitsPerSample);
        return hr;
    }
    hr = s->client->GetService(__uuidof(IAudioCaptureClient), (void**)&s->capture);
    if (SUCCEEDED(hr)) hr = s->client->Start();
    if (FAILED(hr)) return hr;
    fprintf(stderr, "[audio] wasapi app(pid=%lu): %u Hz, %u ch, %u bit\n", (unsigned long)s->pid,
            (unsigned)f->nSamplesPerSec, (unsigned)f->nChannels, (unsigned)f->wBitsPerSample);
    app_log("[audio] 按应用取声 pid=%lu：%u Hz, %u ch", (unsigned long)s->pid, (unsigned)f->nSamplesPerSec,
            (unsigned)f->nChannels);
    return S_OK;
}

// The default input, or the loopback of the default output (also what a named application not
// playing yet stands in with).
HRESULT init_device(WasapiSource* s) {
    // Each step runs only if the one before succeeded, so `hr` keeps the first failure and
    // wasapi_init releases the rest.
    bool mic = s->mode == kModeMic;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  (void**)&s->enumerator);
    if (SUCCEEDED(hr)) hr = s->enumerator->GetDefaultAudioEndpoint(mic ? eCapture : eRender, eConsole, &s->device);
    if (SUCCEEDED(hr)) hr = s->device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&s->client);
    if (SUCCEEDED(hr)) hr = s->client->GetMixFormat(&s->format);
    if (SUCCEEDED(hr) && !s->format) hr = E_FAIL;
    // Loopback is asked for on a render endpoint; the microphone is a capture endpoint and is
    // recorded directly.
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | (mic ? 0 : AUDCLNT_STREAMFLAGS_LOOPBACK);
    if (SUCCEEDED(hr))
        hr = s->client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, s->format, nullptr);
    if (SUCCEEDED(hr)) {
        // An auto-reset event: each successful wait in wasapi_read clears it, so the next wait
        // needs a new signal.
        s->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!s->event) hr = HRESULT_FROM_WIN32(GetLastError());
    }
    // A client initialised with the event flag refuses to start until its event handle is set.
    if (SUCCEEDED(hr)) hr = s->client->SetEventHandle(s->event);
    if (SUCCEEDED(hr)) hr = s->client->GetService(__uuidof(IAudioCaptureClient), (void**)&s->capture);
    if (SUCCEEDED(hr)) hr = s->client->Start();
    if (FAILED(hr)) return hr;
    const WAVEFORMATEX* f = s->format;
    fprintf(stderr, "[audio] wasapi %s: %u Hz, %u ch, %u bit\n", mic ? "mic" : "loopback", (unsigned)f->nSamplesPerSec,
            (unsigned)f->nChannels, (unsigned)f->wBitsPerSample);
    return S_OK;
}

// The pid of the named application when it has an audio session now, else 0.
uint32_t sounding_pid(const char* name) {
    SoundingApp apps[kAudioMaxApps];
    int n = audio_list_sounding_apps(apps, kAudioMaxApps);
    for (int i = 0; i < n; ++i)
        if (strcmp(apps[i].name, name) == 0) return apps[i].pid;
    return 0;
}

// Sets up COM once per source, picks the process or the device client, and resets the conversion
// state. It runs on the first read and again from relook, which must have released the old client
// first. A failure is final for the source, as `failed` stays set.
int wasapi_init(WasapiSource* s, EngineError* err) {
    if (s->com_initialised == kComNotYet) {
        HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // RPC_E_CHANGED_MODE means the thread already has COM in another apartment model: COM can
        // be used, but this call took no reference, so close must not give one back.
        if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
            s->failed = 1;
            return engine_error(err, kErrUnavailable, "CoInitializeEx failed");
        }
        s->com_initialised = SUCCEEDED(com) ? kComOurs : kComOthers;
    }
    // A target given by pid skips the search. A name that is not found leaves pid at 0, and the
    // line choosing the client then falls to init_device.
    if (s->mode == kModeApp && s->target.name[0] && s->pid == 0) {
        s->pid = sounding_pid(s->target.name);
        s->relook_at = plat_now_seconds() + kRelookS;
    }
    HRESULT hr = s->mode == kModeApp && s->pid ? init_process(s) : init_device(s);
    if (FAILED(hr)) {
        s->failed = 1;
        fprintf(stderr, "[audio] wasapi init failed hr=0x%08lX\n", (unsigned long)hr);
        release_client(s);
        return engine_error(err, kErrUnavailable, "wasapi init failed hr=0x%08lX", (unsigned long)hr);
    }
    // The ratio follows the new client's rate, since the process loopback may differ from the
    // device it replaces: 48000 Hz gives 3 input frames per output sample.
    audio_resampler_init(&s->resampler, s->format->nSamplesPerSec);
    // Samples still pending from the replaced client are dropped here.
    s->pending_read = s->pending_fill = 0;
    s->packet_frames = 0;
    s->capturing = 1;
    return kOk;
}

// A named application that was not playing: once it plays, its process loopback replaces the
// system sound.
int relook(WasapiSource* s, EngineError* err) {
    // Returns at once for the output and microphone modes, whose target name is empty, and once a
    // pid is known. Otherwise the sessions are listed only when the time is due: a search at 10.0
    // s is repeated by the first read from 12.0 s on.
    if (s->pid || !s->target.name[0] || plat_now_seconds() < s->relook_at) return kOk;
    s->relook_at = plat_now_seconds() + kRelookS;
    uint32_t pid = sounding_pid(s->target.name);
    if (pid == 0) return kOk;
    // Released only after the application has been found, so the system sound goes on being
    // recorded until then.
    release_client(s);
    s->pid = pid;
    return wasapi_init(s, err);
}

// Converts one packet into `pending`; a packet that does not fit is cut.
void take_packet(WasapiSource* s, const BYTE* data, UINT32 frames, DWORD flags) {
    const WAVEFORMATEX* f = s->format;
    // wasapi_read calls this only with `pending` drained and both positions back at 0, so the room
    // is the whole buffer.
    uint32_t room = kPendingSamples - s->pending_fill;
    int16_t* at = s->pending + s->pending_fill;
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) || !data) {
        // Silence skips the resampler and is scaled by rate: 480 frames at 48 kHz become 160
        // zeros. The 64-bit product keeps a large frame count from overflowing.
        uint64_t zeros = (uint64_t)frames * kAudioRate / f->nSamplesPerSec;
        uint32_t n = zeros < room ? (uint32_t)zeros : room;
        memset(at, 0, n * sizeof *at);
        s->pending_fill += n;
    } else if (room > 0 && (f->wBitsPerSample == 32 || f->wBitsPerSample == 16)) {
        s->pending_fill += audio_resample_frames(&s->resampler, data, f->wBitsPerSample == 32, frames * f->nChannels,
                                                 f->nChannels, at, room, nullptr);
    }
}

// Fills `out` with exactly `count` samples whenever it returns kOk: pending samples first, then
// packets as they come, and zeros for what is missing at the deadline. The client is built or
// replaced before the deadline is set, so that work does not use up limit_ms.
int wasapi_read(void* handle, int16_t* out, uint32_t count, uint32_t limit_ms, EngineError* err) {
    WasapiSource* s = (WasapiSource*)handle;
    if (!s || !out || count == 0) return kErrArgs;
    if (s->failed) return kErrUnavailable;
    if (!s->capturing && wasapi_init(s, err) != kOk) return kErrUnavailable;
    if (relook(s, err) != kOk) return kErrUnavailable;
    double deadline = plat_now_seconds() + limit_ms / 1000.0;
    uint32_t delivered = 0;
    for (;;) {
        uint32_t n = s->pending_fill - s->pending_read;
        if (n > count - delivered) n = count - delivered;
        memcpy(out + delivered, s->pending + s->pending_read, n * sizeof *out);
        delivered += n;
        s->pending_read += n;
        // Short of `count`, the copy above has taken everything pending, so the positions restart
        // at 0 before the next packet is converted.
        if (s->pending_read == s->pending_fill) s->pending_read = s->pending_fill = 0;
        if (delivered == count) return kOk;
        double remaining = deadline - plat_now_seconds();
        if (remaining <= 0) {
            memset(out + delivered, 0, (count - delivered) * sizeof *out);
            return kOk;
        }
        if (FAILED(s->capture->GetNextPacketSize(&s->packet_frames)))
            return engine_error(err, kErrUnavailable, "wasapi pump failed");
        if (s->packet_frames == 0) {
            DWORD ms = (DWORD)(remaining * 1000.0);
            if (!s->event) {
                // Sleeps no longer than the time left, so a poll does not overrun the deadline by
                // a whole interval.
                plat_sleep_ms(ms < kNoEventSleepMs ? ms : kNoEventSleepMs);
                continue;
            }
            // Less than a millisecond left truncates to 0 and is raised to 1, so the loop waits
            // rather than spins. A timeout goes back to the top, where the deadline check pads
            // with zeros.
            if (WaitForSingleObject(s->event, ms > 0 ? ms : 1) != WAIT_OBJECT_0) continue;
            // A signal may come without a packet. A failure here is not reported at once; the
            // query on the next pass does that.
            if (FAILED(s->capture->GetNextPacketSize(&s->packet_frames)) || s->packet_frames == 0) continue;
        }
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        if (FAILED(s->capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr)))
            return engine_error(err, kErrUnavailable, "wasapi pump failed");
        // The packet is converted before ReleaseBuffer, because `data` points into the client's
        // buffer and is valid only until then.
        take_packet(s, data, frames, flags);
        s->capture->ReleaseBuffer(frames);
    }
}

// Resolves the application target and allocates the source, touching no device, so a missing
// device shows up only at the first read. `*handle` is written only on success.
int wasapi_open(void** handle, const AudioOpenOptions* options, EngineError* err, int mode) {
    AudioAppTarget target = {};
    if (mode == kModeApp) {
        int rc = audio_app_target(options->app, &target, err);
        if (rc != kOk) return rc;
    }
    // The empty braces zero the source, which is the state the first read expects: COM not set up,
    // nothing capturing, no pointers to release.
    WasapiSource* s = new (std::nothrow) WasapiSource{};
    if (!s) return kErrUnavailable;
    s->options = *options;
    s->options.app = nullptr;  // the caller's text is not kept
    s->mode = mode;
    s->pid = target.pid;
    s->target = target;
    *handle = s;
    return kOk;
}

int output_open(void** h, const AudioOpenOptions* o, EngineError* e) { return wasapi_open(h, o, e, kModeOutput); }
int mic_open(void** h, const AudioOpenOptions* o, EngineError* e) { return wasapi_open(h, o, e, kModeMic); }
int app_open(void** h, const AudioOpenOptions* o, EngineError* e) { return wasapi_open(h, o, e, kModeApp); }

// Only checks the handle, since capture starts inside the first wasapi_read.
int wasapi_start(void* handle, EngineError* err) { return handle ? kOk : kErrArgs; }

// Halts the stream but keeps the client, which wasapi_close releases. Before the first read there
// is no client and nothing happens.
void wasapi_stop(void* handle) {
    WasapiSource* s = (WasapiSource*)handle;
    if (s && s->client) s->client->Stop();
}

void wasapi_close(void** handle) {
    WasapiSource* s = handle ? (WasapiSource*)*handle : nullptr;
    if (!s) return;
    release_client(s);
    // Comes after release_client, because the interfaces must be released while COM is still
    // initialised on this thread.
    if (s->com_initialised == kComOurs) CoUninitialize();
    delete s;
    *handle = nullptr;
}

}  // namespace

// A const at namespace scope is private to its file by default; `extern` makes the table visible
// to others. The three tables differ only in name and open function, as the mode stored at open
// steers the rest.
extern const AudioBackend kAudioOutputBackend = {"wasapi",    output_open, wasapi_start,
                                                 wasapi_read, wasapi_stop, wasapi_close};
extern const AudioBackend kAudioMicBackend = {"wasapi-mic", mic_open,    wasapi_start,
                                              wasapi_read,  wasapi_stop, wasapi_close};
extern const AudioBackend kAudioAppBackend = {"wasapi-app", app_open,    wasapi_start,
                                              wasapi_read,  wasapi_stop, wasapi_close};
