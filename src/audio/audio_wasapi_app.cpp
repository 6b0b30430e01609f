// One process's sound: activating a process-loopback audio client (a virtual device that only
// ActivateAudioInterfaceAsync reaches, answering on a system thread), and the list of
// applications that have an audio session on the default output.
#include <windows.h>

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/audio.h"
#include "audio/audio_wasapi.h"
#include "base/app_log.h"
#include "base/text_utf8.h"

// The process-loopback activation records of the Windows SDK (audioclientactivationparams.h),
// which mingw-w64 does not ship.
enum AUDIOCLIENT_ACTIVATION_TYPE { AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK = 1 };
enum PROCESS_LOOPBACK_MODE { PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE = 0 };
struct AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS {
    DWORD TargetProcessId;
    PROCESS_LOOPBACK_MODE ProcessLoopbackMode;
};
struct AUDIOCLIENT_ACTIVATION_PARAMS {
    AUDIOCLIENT_ACTIVATION_TYPE ActivationType;
    union {
        AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS ProcessLoopbackParams;
    };
};
#define VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK L"VAD\\Process_Loopback"
// The activation passes this record as a plain blob of bytes, so its layout is part of the
// contract: 4 bytes of type and 8 bytes of parameters make the 12 put in cbSize.
static_assert(sizeof(AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS) == 8, "the system reads 8 bytes");
static_assert(sizeof(AUDIOCLIENT_ACTIVATION_PARAMS) == 12, "the activation blob is 12 bytes");

namespace {

constexpr DWORD kActivateLimitMs = 5000;
// Counts UTF-16 units, terminator included. A process whose image path does not fit fails the name
// query and is left out of the list.
constexpr DWORD kImagePathChars = 512;

// Receives the activation's answer. The system calls it on a thread of its own; the free-threaded
// marshaler (and IAgileObject) tells it that a direct call is fine, without a proxy.
class i_act_handler final : public IActivateAudioInterfaceCompletionHandler {
public:
    // Starts at 1 for the creator: wasapi_activate_process drops that reference at its end.
    LONG refs = 1;
    // Belongs to the handler until wasapi_activate_process takes it and puts null here.
    IAudioClient* client = nullptr;
    HRESULT result = E_FAIL;
    IUnknown* marshaler = nullptr;
    HANDLE event = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IActivateAudioInterfaceCompletionHandler) ||
            (riid == __uuidof(IAgileObject) && marshaler)) {
            *out = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
            AddRef();
            return S_OK;
        }
        // The marshaler was made with this object as its outer unknown, so the reference handed
        // out here counts on the handler itself.
        if (riid == __uuidof(IMarshal) && marshaler) return marshaler->QueryInterface(riid, out);
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs); }

    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs);
        // Either the waiting thread or a system thread may drop the last reference, so the cleanup
        // lives here and not in wasapi_activate_process.
        if (left == 0) {
            if (marshaler) marshaler->Release();
            if (client) client->Release();  // an answer that came after the wait gave up
            if (event) CloseHandle(event);
            delete this;
        }
        return (ULONG)left;
    }

    HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override {
        IUnknown* activated = nullptr;
        // Two things can fail: the query for the answer, and the activation it reports in
        // `result`. In both cases `client` stays null, which is how the waiting thread recognises
        // a failure.
        if (operation && SUCCEEDED(operation->GetActivateResult(&result, &activated)) && SUCCEEDED(result) &&
            activated) {
            result = activated->QueryInterface(__uuidof(IAudioClient), (void**)&client);
            activated->Release();
        }
        // Signalled last, because the waiting thread reads `client` as soon as it wakes. It is
        // signalled after a failure too, so that a refusal does not cost the full 5 s.
        SetEvent(event);
        return S_OK;
    }
};

// Builds the handler with its event and marshaler; null when either cannot be had.
i_act_handler* handler_create() {
    i_act_handler* h = new (std::nothrow) i_act_handler;
    if (!h) return nullptr;
    // Auto-reset and not signalled at first; an answer that arrives before the wait begins leaves
    // it set, so it is not missed.
    h->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!h->event || FAILED(CoCreateFreeThreadedMarshaler(h, &h->marshaler))) {
        // Drops the only reference, which also closes the event if that was created and the
        // marshaler was not.
        h->Release();
        return nullptr;
    }
    return h;
}

}  // namespace

HRESULT audio_wasapi_activate_process(DWORD pid, IAudioClient** client) {
    *client = nullptr;
    app_log("[audio] act: begin pid=%lu", (unsigned long)pid);
    AUDIOCLIENT_ACTIVATION_PARAMS params = {};
    params.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
    params.ProcessLoopbackParams.TargetProcessId = pid;
    params.ProcessLoopbackParams.ProcessLoopbackMode = PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE;
    PROPVARIANT blob = {};
    blob.vt = VT_BLOB;
    blob.blob.cbSize = sizeof params;
    blob.blob.pBlobData = (BYTE*)&params;

    i_act_handler* handler = handler_create();
    IActivateAudioInterfaceAsyncOperation* operation = nullptr;
    HRESULT hr = handler ? ActivateAudioInterfaceAsync(VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, __uuidof(IAudioClient),
                                                       &blob, handler, &operation)
                         : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        if (WaitForSingleObject(handler->event, kActivateLimitMs) != WAIT_OBJECT_0) {
            hr = E_FAIL;
        } else {
            *client = handler->client;
            handler->client = nullptr;
            hr = *client ? S_OK : E_FAIL;
        }
    }
    app_log("[audio] act: hr=0x%08lX", (unsigned long)hr);
    if (operation) operation->Release();
    if (handler) handler->Release();
    if (FAILED(hr))
        fprintf(stderr, "[audio] activate process hr=0x%08lX pid=%lu\n", (unsigned long)hr, (unsigned long)pid);
    return hr;
}

namespace {

// The session's process, when it is another process with a readable image name that the list
// does not hold yet.
bool session_app(IAudioSessionEnumerator* sessions, int index, const SoundingApp* apps, int count, SoundingApp* out) {
    IAudioSessionControl* control = nullptr;
    IAudioSessionControl2* control2 = nullptr;
    DWORD pid = 0;
    if (SUCCEEDED(sessions->GetSession(index, &control))) {
        if (SUCCEEDED(control->QueryInterface(__uuidof(IAudioSessionControl2), (void**)&control2))) {
            if (FAILED(control2->GetProcessId(&pid))) pid = 0;
            control2->Release();
        }
        control->Release();
    }
    // A pid of 0 also stands for a failure in any of the calls above.
    if (pid == 0 || pid == GetCurrentProcessId()) return false;
    // The limited right is enough to ask for the image name and is granted for more processes than
    // the full query right. A process that still cannot be opened is skipped.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    wchar_t path[kImagePathChars];
    DWORD chars = kImagePathChars;
    bool named = QueryFullProcessImageNameW(process, 0, path, &chars) != 0;
    CloseHandle(process);
    if (!named) return false;
    // Keeps the part after the last backslash: C:\Apps\player.exe becomes player.exe.
    const wchar_t* base = wcsrchr(path, L'\\');
    base = base ? base + 1 : path;
    // One UTF-16 unit takes at most 3 bytes in UTF-8, so 512 units fit in 1536 bytes, terminator
    // included.
    char utf8[kImagePathChars * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, base, -1, utf8, sizeof utf8, nullptr, nullptr) == 0) return false;
    out->pid = pid;
    text_copy_whole(out->name, sizeof out->name, utf8);
    if (!out->name[0]) return false;
    // Duplicates are judged by name, not by pid: two processes of player.exe give one entry, with
    // the pid of the session met first. The comparison is case-sensitive.
    for (int i = 0; i < count; ++i)
        if (strcmp(apps[i].name, out->name) == 0) return false;
    return true;
}

}  // namespace

int audio_list_sounding_apps(SoundingApp* apps, int cap) {
    if (!apps || cap <= 0) return 0;
    if (cap > kAudioMaxApps) cap = kAudioMaxApps;
    // S_FALSE (already initialised) counts as success and needs its CoUninitialize. When the
    // thread already runs in the other apartment mode the call fails, COM stays usable, and there
    // is nothing to balance.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioSessionManager2* manager = nullptr;
    IAudioSessionEnumerator* sessions = nullptr;
    int total = 0;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  (void**)&enumerator);
    // Each step runs only if the one before succeeded; a failure anywhere, such as no default
    // output, ends in an empty list.
    if (SUCCEEDED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (SUCCEEDED(hr)) hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, (void**)&manager);
    if (SUCCEEDED(hr)) hr = manager->GetSessionEnumerator(&sessions);
    if (SUCCEEDED(hr)) hr = sessions->GetCount(&total);
    int count = 0;
    // The next free slot doubles as work space. A rejected session may leave its pid and name
    // there, so only the first `count` entries are valid on return.
    for (int i = 0; SUCCEEDED(hr) && i < total && count < cap; ++i)
        if (session_app(sessions, i, apps, count, &apps[count])) ++count;
    // The interfaces are released before CoUninitialize, which may unload what implements them.
    if (sessions) sessions->Release();
    if (manager) manager->Release();
    if (device) device->Release();
    if (enumerator) enumerator->Release();
    if (SUCCEEDED(com)) CoUninitialize();
    return count;
}
