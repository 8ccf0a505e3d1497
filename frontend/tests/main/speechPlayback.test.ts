import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises } from "@vue/test-utils";
import type { SpeechResult } from "@/api/types";
import {
  audioMimeType,
  playbackLoadTimeoutMs,
  playbackStartTimeoutMs,
  useSpeechPlayback,
  type PlayableAudio,
} from "@/views/MainTranslator/speechPlayback";
import { deferred } from "./support";

class FakeAudio implements PlayableAudio {
  onended: PlayableAudio["onended"] = null;
  onerror: PlayableAudio["onerror"] = null;
  onplaying: PlayableAudio["onplaying"] = null;
  onstalled: PlayableAudio["onstalled"] = null;
  oncanplay: PlayableAudio["oncanplay"] = null;
  currentTime = 12;
  paused = true;
  playResult: Promise<void> = Promise.resolve();
  constructor(readonly src: string) {}
  play() {
    this.paused = false;
    return this.playResult;
  }
  pause() {
    this.paused = true;
  }
  end() {
    this.onended?.call(undefined as never, new Event("ended"));
  }
  fail() {
    this.onerror?.call(undefined as never, new Event("error"));
  }
  stall() {
    this.onstalled?.call(undefined as never, new Event("stalled"));
  }
  playing() {
    this.onplaying?.call(undefined as never, new Event("playing"));
  }
  canPlay() {
    this.oncanplay?.call(undefined as never, new Event("canplay"));
  }
}

/** A play() that neither starts nor fails, as on a page without a working sound output. */
function neverStarts() {
  vi.spyOn(FakeAudio.prototype, "play").mockImplementationOnce(function (this: FakeAudio) {
    this.paused = false;
    return new Promise<void>(() => undefined);
  });
}

function result(format = "wav", audio = "UklGRg=="): SpeechResult {
  return { request_id: "r", provider: "xiaomi", model: "mimo-audio", audio_format: format, audio_base64: audio };
}

function setup() {
  const speeches: Array<ReturnType<typeof deferred<SpeechResult>>> = [];
  const client = {
    startSpeech: vi.fn((_text: string) => {
      const answer = deferred<SpeechResult>();
      speeches.push(answer);
      return answer.promise;
    }),
    cancelSpeech: vi.fn(async (_id?: string | null) => true),
    hasSoundOutput: vi.fn(async () => true),
  };
  const audios: FakeAudio[] = [];
  const notify = vi.fn();
  const unit = useSpeechPlayback({
    client,
    notify,
    createAudio: (source) => {
      const audio = new FakeAudio(source);
      audios.push(audio);
      return audio;
    },
    messages: {
      unsupportedFormat: (format) => `unsupported:${format}`,
      synthesisFailed: (message) => `synthesis:${message}`,
      playbackFailed: () => "playback",
    },
  });
  return { unit, client, audios, notify, speech: (n: number) => speeches[n] };
}

describe("audio formats", () => {
  it.each([
    ["wav", "audio/wav"],
    [" WAV ", "audio/wav"],
    ["mp3", "audio/mpeg"],
    ["Ogg", "audio/ogg"],
    ["flac", "audio/flac"],
    ["aac", null],
    ["", null],
    ["toString", null],
    [undefined, null],
  ])("%j plays as %j", (format, mime) => {
    expect(audioMimeType(format)).toBe(mime);
  });
});

describe("useSpeechPlayback", () => {
  it("synthesises the trimmed text, plays it from a data URL and clears the key at the end", async () => {
    const t = setup();
    const done = t.unit.toggle("source-original", "  Hello  ");
    expect(t.unit.loadingKey.value).toBe("source-original");
    await flushPromises();
    expect(t.client.startSpeech).toHaveBeenCalledWith("Hello");
    expect(t.client.cancelSpeech).not.toHaveBeenCalled();

    t.speech(0).resolve(result(" WAV "));
    await done;
    expect(t.audios[0].src).toBe("data:audio/wav;base64,UklGRg==");
    expect(t.audios[0].paused).toBe(false);
    expect(t.unit.loadingKey.value).toBeNull();
    expect(t.unit.speakingKey.value).toBe("source-original");

    t.audios[0].end();
    expect(t.unit.speakingKey.value).toBeNull();
    expect(t.notify).not.toHaveBeenCalled();
  });

  it("does nothing for blank text", async () => {
    const t = setup();
    await t.unit.toggle("translation-result", " \n ");
    expect(t.client.startSpeech).not.toHaveBeenCalled();
    expect(t.unit.loadingKey.value).toBeNull();
  });

  it.each(["loading", "speaking"])("a second press on the %s button stops it and cancels the speech", async (phase) => {
    const t = setup();
    const first = t.unit.toggle("translation-result", "text");
    await flushPromises();
    if (phase === "speaking") {
      t.speech(0).resolve(result());
      await first;
      expect(t.unit.speakingKey.value).toBe("translation-result");
    }
    await t.unit.toggle("translation-result", "text");
    expect(t.client.cancelSpeech).toHaveBeenCalledWith(null);
    expect(t.unit.loadingKey.value).toBeNull();
    expect(t.unit.speakingKey.value).toBeNull();
    expect(t.client.startSpeech).toHaveBeenCalledTimes(1);
    if (phase === "speaking") {
      expect(t.audios[0].paused).toBe(true);
      expect(t.audios[0].currentTime).toBe(0);
      expect(t.audios[0].onended).toBeNull();
    } else {
      // The answer of the stopped request is dropped.
      t.speech(0).resolve(result());
      await first;
      expect(t.audios).toHaveLength(0);
      expect(t.unit.speakingKey.value).toBeNull();
    }
  });

  it("a press on the other button cancels the first request and starts the second", async () => {
    const t = setup();
    const first = t.unit.toggle("source-original", "source");
    await flushPromises();
    const second = t.unit.toggle("translation-result", "result");
    expect(t.unit.loadingKey.value).toBe("translation-result");
    await flushPromises();
    expect(t.client.cancelSpeech).toHaveBeenCalledTimes(1);
    expect(t.client.startSpeech).toHaveBeenLastCalledWith("result");

    t.speech(0).reject({ code: "SPEECH_CANCELLED", message_key: "errors.speechCancelled", message: "语音请求已取消", retryable: false });
    await first;
    expect(t.unit.loadingKey.value).toBe("translation-result");

    t.speech(1).resolve(result("mp3"));
    await second;
    expect(t.unit.speakingKey.value).toBe("translation-result");
    expect(t.audios.map((audio) => audio.src)).toEqual(["data:audio/mpeg;base64,UklGRg=="]);
    expect(t.notify).not.toHaveBeenCalled();
  });

  it("replacing a playing audio stops it, and its late end event changes nothing", async () => {
    const t = setup();
    const first = t.unit.toggle("source-original", "one");
    await flushPromises();
    t.speech(0).resolve(result());
    await first;
    const second = t.unit.toggle("translation-result", "two");
    await flushPromises();
    expect(t.audios[0].paused).toBe(true);
    t.speech(1).resolve(result());
    await second;
    t.audios[0].end();
    expect(t.unit.speakingKey.value).toBe("translation-result");
  });

  it.each([
    ["a synthesis failure", { code: "SPEECH_SYNTHESIS_FAILED", message: "上游错误" }, "synthesis:上游错误"],
    ["a plain-text failure", "no state", "synthesis:no state"],
    ["a cancellation", { code: "SPEECH_CANCELLED", message: "语音请求已取消" }, null],
  ])("%s", async (_name, failure, toast) => {
    const t = setup();
    const done = t.unit.toggle("source-original", "text");
    await flushPromises();
    t.speech(0).reject(failure);
    await done;
    if (toast) expect(t.notify).toHaveBeenCalledWith(toast, "error");
    else expect(t.notify).not.toHaveBeenCalled();
    expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
  });

  it("refuses an audio format it cannot play and names it", async () => {
    const t = setup();
    const done = t.unit.toggle("source-original", "text");
    await flushPromises();
    t.speech(0).resolve(result("aac"));
    await done;
    expect(t.notify).toHaveBeenCalledWith("unsupported:aac", "error");
    expect(t.audios).toHaveLength(0);
    expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
  });

  it("reports refused and failed playback", async () => {
    const t = setup();
    const refused = t.unit.toggle("source-original", "text");
    await flushPromises();
    const audioRefusal = Promise.reject(new DOMException("not allowed", "NotAllowedError"));
    audioRefusal.catch(() => undefined);
    vi.spyOn(FakeAudio.prototype, "play").mockReturnValueOnce(audioRefusal);
    t.speech(0).resolve(result());
    await refused;
    expect(t.notify).toHaveBeenLastCalledWith("playback", "error");
    expect(t.unit.speakingKey.value).toBeNull();
    expect(t.audios[0].currentTime).toBe(12);

    const broken = t.unit.toggle("source-original", "text");
    await flushPromises();
    t.speech(1).resolve(result());
    await broken;
    t.audios[1].fail();
    expect(t.notify).toHaveBeenCalledTimes(2);
    expect(t.unit.speakingKey.value).toBeNull();
  });

  it("without a sound output says that the audio cannot play, asks for no speech and shows the speaker again", async () => {
    const t = setup();
    t.client.hasSoundOutput.mockResolvedValueOnce(false);
    await t.unit.toggle("source-original", "text");
    expect(t.notify).toHaveBeenCalledWith("playback", "error");
    expect(t.client.startSpeech).not.toHaveBeenCalled();
    expect(t.audios).toEqual([]);
    expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
  });

  it("a sound output check that fails tries the audio all the same", async () => {
    const t = setup();
    t.client.hasSoundOutput.mockRejectedValueOnce("unknown command has_sound_output");
    const done = t.unit.toggle("source-original", "text");
    await flushPromises();
    t.speech(0).resolve(result());
    await done;
    expect(t.audios[0].paused).toBe(false);
    expect(t.notify).not.toHaveBeenCalled();
  });

  it("a press while the sound output is asked for replaces the first", async () => {
    const t = setup();
    const check = deferred<boolean>();
    t.client.hasSoundOutput.mockReturnValueOnce(check.promise);
    const first = t.unit.toggle("source-original", "one");
    const second = t.unit.toggle("translation-result", "two");
    await flushPromises();
    check.resolve(false);
    await first;
    t.speech(0).resolve(result());
    await second;
    expect(t.client.startSpeech.mock.calls).toEqual([["two"]]);
    expect(t.notify).not.toHaveBeenCalled();
  });

  describe("audio that does not start", () => {
    beforeEach(() => {
      vi.useFakeTimers();
    });
    afterEach(() => {
      vi.useRealTimers();
      vi.restoreAllMocks();
    });

    // The audio arrived and, unless told otherwise, can play.
    async function arrived(t: ReturnType<typeof setup>, canPlay = true) {
      const done = t.unit.toggle("translation-result", "text");
      await vi.advanceTimersByTimeAsync(0);
      t.speech(0).resolve(result());
      await vi.advanceTimersByTimeAsync(0);
      if (canPlay) t.audios[0].canPlay();
      return { done };
    }

    it("counts the bound from the moment the audio can play, not from its arrival", async () => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t, false);
      // A long reply still loading on a busy machine.
      await vi.advanceTimersByTimeAsync(playbackStartTimeoutMs * 3);
      expect(t.unit.loadingKey.value).toBe("translation-result");
      expect(t.notify).not.toHaveBeenCalled();
      t.audios[0].canPlay();
      await vi.advanceTimersByTimeAsync(playbackStartTimeoutMs - 1);
      expect(t.notify).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await done;
      expect(t.notify).toHaveBeenCalledWith("playback", "error");
      expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
    });

    // The element neither plays nor refuses a source it cannot load.
    it("audio that never becomes playable fails at its own bound, counted from its arrival", async () => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t, false);
      await vi.advanceTimersByTimeAsync(playbackLoadTimeoutMs - 1);
      expect(t.unit.loadingKey.value).toBe("translation-result");
      expect(t.notify).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await done;
      expect(t.notify).toHaveBeenCalledWith("playback", "error");
      expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
      expect(t.audios[0].paused).toBe(true);
    });

    it("audio that plays before it said it can play is bounded by neither", async () => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t, false);
      t.audios[0].playing();
      await done;
      await vi.advanceTimersByTimeAsync(playbackLoadTimeoutMs * 2);
      expect(t.notify).not.toHaveBeenCalled();
      expect(t.unit.speakingKey.value).toBe("translation-result");
    });

    it("a playback that started is not bounded by a later canplay", async () => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t, false);
      t.audios[0].playing();
      await done;
      t.audios[0].canPlay();
      await vi.advanceTimersByTimeAsync(playbackStartTimeoutMs * 2);
      expect(t.notify).not.toHaveBeenCalled();
      expect(t.unit.speakingKey.value).toBe("translation-result");
    });

    it("keeps the loader until the bound, then reports the failure and shows the speaker again", async () => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t);
      await vi.advanceTimersByTimeAsync(playbackStartTimeoutMs - 1);
      expect(t.unit.loadingKey.value).toBe("translation-result");
      expect(t.notify).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await done;
      expect(t.notify).toHaveBeenCalledWith("playback", "error");
      expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
      expect(t.audios[0].paused).toBe(true);
      // The element gave up on cannot report afterwards.
      t.audios[0].playing();
      t.audios[0].fail();
      expect(t.notify).toHaveBeenCalledTimes(1);
    });

    it.each([
      ["a stall before the start", (audio: FakeAudio) => audio.stall()],
      ["a media error before the start", (audio: FakeAudio) => audio.fail()],
    ])("%s fails at once", async (_name, event) => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t);
      event(t.audios[0]);
      await done;
      expect(t.notify).toHaveBeenCalledWith("playback", "error");
      expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
      expect(t.audios[0].paused).toBe(true);
    });

    it("a start within the bound plays on; a later stall fails", async () => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t);
      await vi.advanceTimersByTimeAsync(playbackStartTimeoutMs / 2);
      t.audios[0].playing();
      await done;
      expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, "translation-result"]);
      await vi.advanceTimersByTimeAsync(playbackStartTimeoutMs);
      expect(t.notify).not.toHaveBeenCalled();
      t.audios[0].stall();
      expect(t.notify).toHaveBeenCalledWith("playback", "error");
      expect(t.unit.speakingKey.value).toBeNull();
    });

    it("stopping while it waits to start reports nothing later", async () => {
      const t = setup();
      neverStarts();
      const { done } = await arrived(t);
      await t.unit.stop();
      await vi.advanceTimersByTimeAsync(playbackStartTimeoutMs);
      await done;
      expect(t.notify).not.toHaveBeenCalled();
      expect([t.unit.loadingKey.value, t.unit.speakingKey.value]).toEqual([null, null]);
    });
  });

  it("stop cancels only when something was going on", async () => {
    const t = setup();
    await t.unit.stop();
    expect(t.client.cancelSpeech).not.toHaveBeenCalled();
    void t.unit.toggle("source-original", "text");
    await t.unit.stop();
    expect(t.client.cancelSpeech).toHaveBeenCalledTimes(1);
  });

  it("a failing cancel is ignored", async () => {
    const t = setup();
    t.client.cancelSpeech.mockRejectedValue("gone");
    void t.unit.toggle("source-original", "text");
    await expect(t.unit.stop()).resolves.toBeUndefined();
  });

  it("dispose stops the speech and later presses do nothing", async () => {
    const t = setup();
    const done = t.unit.toggle("source-original", "text");
    await flushPromises();
    t.unit.dispose();
    t.unit.dispose();
    expect(t.client.cancelSpeech).toHaveBeenCalledTimes(1);
    t.speech(0).resolve(result());
    await done;
    expect(t.audios).toHaveLength(0);
    await t.unit.toggle("source-original", "text");
    expect(t.client.startSpeech).toHaveBeenCalledTimes(1);
  });
});
