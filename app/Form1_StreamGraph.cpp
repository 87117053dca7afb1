// Play and Pause: the chain of streams through which the source is heard (or, called with no
// sender by the export run, rendered): decoding stream -> tempo stream (VRProc) -> push
// stream (LisaProc, volume).
#include <QLineEdit>
#include <stdexcept>
#include <string>

#include "app/ExportRun.h"
#include "app/Form1.h"
#include "app/Scope.h"
#include "app/SourcePath.h"
#include "app/StreamTags.h"
#include "app/engine/VRProc.h"
#include "app/widgets/DropTargets.h"

void TForm1::ProcessingButtonClick(QObject* Sender) {
    // Play reached through the export's event pump would pull the streams out from under it.
    if (Sender != nullptr && ExportRunning()) return;

    // The overlap of the reduction starts afresh, also when Play only resumes.
    PrevInputQueue->Clear();
    PrevOutputQueue->Clear();

    if (Sender != nullptr && BASS_ChannelIsActive(dwFxStream) == BASS_ACTIVE_PAUSED) {
        BASS_ChannelPlay(dwFxStream, 0);
        return;
    }

    // Free the old chain, the source before the tempo stream that reads it. Once freed, none
    // of their DSP procedures runs again, so the engine and the scope's stream can be emptied
    // without the scope's lock. A frame of the old chain that was still running when the
    // overlap queues were emptied above has written its carry back by now: the engine starts
    // afresh only here, or the new song would begin with the end of that frame.
    for (DWORD handle : {dwStream, dwFxStream, dwPushStream}) {
        if (handle != 0) {
            BASS_ChannelStop(handle);
            BASS_StreamFree(handle);
        }
    }
    VRReset(SoundQueue);
    LisaStream->SetSize(0);

    const QString path = SourcePath(Edit1->text());
    dwStream = BASS_StreamCreateFile(0, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    if (dwStream == 0) throw std::runtime_error("対応していないファイル形式です");

    BASS_ChannelGetInfo(dwStream, &ChInfo);
    if (ChInfo.chans != 2) {
        throw std::runtime_error("対応していないチャンネル数です (Ch=" +
                                 std::to_string(static_cast<int>(ChInfo.chans)) + ")");
    }

    ReadStreamTags(dwStream, *ChTag);

    if (Sender != nullptr) {
        dwFxStream = BASS_FX_TempoCreate(dwStream, 0);
        dwPushStream = BASS_StreamCreate(ChInfo.freq, 2, 0, STREAMPROC_PUSH, nullptr);
        BASS_ChannelSetDSP(dwFxStream, &VRProc, SoundQueue, 0);
        // At the end of the source the engine's tail goes into the push stream too.
        BASS_ChannelSetSync(dwFxStream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &VRSourceEnded,
                            SoundQueue);
        BASS_ChannelSetDSP(dwPushStream, &LisaProc, LisaStream, 0);
        VolumeBarChange();
        BASS_ChannelPlay(dwFxStream, -1);
        BASS_ChannelPlay(dwPushStream, -1);
    } else {
        dwFxStream = BASS_FX_TempoCreate(dwStream, BASS_STREAM_DECODE);
        dwPushStream =
            BASS_StreamCreate(ChInfo.freq, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    }
    SpinKeyChangeChange();
    TrackTempoChange();
    BASS_SetConfig(BASS_CONFIG_ENCODE_QUEUE, 0);
}

void TForm1::Button4Click(QObject* /*Sender*/) {
    BASS_ChannelPause(dwFxStream);
}
