// Choosing the audio sources: system sound, system sound with the microphone, or the sound of one
// application by name. The selection closes every open source, opens those the chosen mode asks
// for and keeps what it applied; the overlay and the application only ask it and read its record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/audio.h"

// What the last selection applied. Written only by audio_select_apply and audio_select_close, on
// the UI thread, and read there. A zeroed record stands for system sound with nothing open.
struct AudioSelection {
    int32_t mode;                         // the SourceMode applied
    char app[sizeof(SoundingApp::name)];  // the application applied in kSourceApp, "" for none
    int32_t main_open;                    // the main source (system sound or the application) opened
    int32_t mic_open;                     // the microphone opened (kSourceSystemMic)
    SoundingApp apps[kAudioMaxApps];      // the applications playing at the last kSourceApp selection
    int32_t app_count;
    int32_t app_index;  // the chosen application in `apps`, -1 while it is not playing
};

// The index of the application called `name` in `list`, -1 when it is not there.
int audio_select_find(const SoundingApp* list, int count, const char* name);
// Whether `mode` and `app` (byte comparison) differ from what `sel` applied.
bool audio_select_differs(const AudioSelection* sel, int mode, const char* app);
// Closes every source and opens those `mode` asks for, then records them in `sel`. In kSourceApp
// without a chosen application the first one playing is chosen and written into `app` (of `cap`
// bytes); a chosen one is kept while it is silent, and its source records the system sound until
// it plays.
void audio_select_apply(AudioSelection* sel, int mode, char* app, size_t cap);
// Closes every source; `sel` then holds nothing open (exit).
void audio_select_close(AudioSelection* sel);
