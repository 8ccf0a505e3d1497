import { describe, expect, it } from "vitest";
import { createAppI18n } from "@/i18n";
import { useSpeechProviders } from "@/views/Settings/useSpeechProviders";
import { commandError, createSpeechBackend, speechProfile, toastLog } from "./fixtures";

const i18n = createAppI18n("zh-CN");
const t = (key: string, values?: Record<string, unknown>) => (values ? i18n.global.t(key, values) : i18n.global.t(key));

async function setup(profiles = [speechProfile({ api_key_configured: true })]) {
  const backend = createSpeechBackend(profiles);
  const { toasts, notify } = toastLog();
  const section = useSpeechProviders({ t, client: backend, notify, runtimeAvailable: () => true, onLoadError: () => undefined });
  await section.loadProfiles();
  return { section, backend, toasts };
}

describe("speech provider tab", () => {
  it("sends the audio format trimmed and lower-cased, and shows it so after the reload", async () => {
    const { section, backend, toasts } = await setup();
    const config = section.selected.value!.config;
    config.audio_format = "  MP3 ";
    config.voice = " calm ";
    await section.save(true);
    expect(backend.updateSpeechProviderProfile.mock.calls[0][0]).toEqual({
      id: "xiaomi",
      active: false,
      model: "mimo-v2-tts",
      base_url: "https://api.xiaomi.example/v1/chat/completions",
      voice: "calm",
      audio_format: "mp3",
      secret_change: { action: "unchanged" },
    });
    expect(section.selected.value!.config.audio_format).toBe("mp3");
    expect(toasts).toEqual([["info", "小米 MiMo TTS 语音配置已保存"]]);
  });

  it("refuses to switch on with an empty voice and sends nothing; switching off is never checked", async () => {
    const { section, backend, toasts } = await setup();
    section.selected.value!.config.voice = " ";
    await section.setEnabled(true);
    expect(backend.updateSpeechProviderProfile).not.toHaveBeenCalled();
    expect(section.selected.value!.config.enabled).toBe(false);
    expect(toasts).toEqual([["error", "启用前请先填写 voice。"]]);
    await section.setEnabled(false);
    expect(backend.updateSpeechProviderProfile).toHaveBeenCalledTimes(1);
  });

  it("cannot enable a remote profile whose stored key is being removed", async () => {
    const { section, backend, toasts } = await setup();
    section.toggleClearKey();
    await section.setEnabled(true);
    expect(backend.updateSpeechProviderProfile).not.toHaveBeenCalled();
    expect(toasts).toEqual([["error", "启用前请先填写 API Key。"]]);
  });

  it("shows every save failure with the prefix, before reloading", async () => {
    const { section, backend, toasts } = await setup();
    section.selected.value!.config.voice = "";
    section.selected.value!.config.api_key = "sk-typed";
    let toastsAtReload = -1;
    backend.listSpeechProviderProfiles.mockImplementationOnce(async () => {
      toastsAtReload = toasts.length;
      return backend.profiles.map((profile) => ({ ...profile }));
    });
    backend.updateSpeechProviderProfile.mockRejectedValueOnce(
      commandError("INVALID_PROVIDER_CONFIG", "语音服务商名称、模型和音色不能为空"),
    );
    expect(await section.save(true)).toBe(false);
    expect(toasts).toEqual([["error", "保存失败：语音服务商名称、模型和音色不能为空"]]);
    expect(toastsAtReload).toBe(1);
    expect(section.selected.value!.config).toMatchObject({ voice: "mimo_default", api_key: "" });
  });

  it("suggests fetched models, then the default model, then the typed one", async () => {
    const { section } = await setup([speechProfile({ model: "typed", default_model: "mimo-v2-tts" })]);
    await section.fetchModels();
    expect(section.suggestions.value).toEqual(["mimo-v2-tts", "mimo-v2-tts-pro", "typed"]);
  });

  it("tests with the typed model after saving a typed key first", async () => {
    const { section, backend, toasts } = await setup();
    section.selected.value!.config.api_key = "sk-speech";
    section.selected.value!.config.model = " mimo-x ";
    await section.testConnection();
    expect(backend.updateSpeechProviderProfile.mock.calls[0][0].secret_change).toEqual({ action: "replace", value: "sk-speech" });
    expect(backend.testSpeechProviderProfile).toHaveBeenCalledWith("xiaomi", "mimo-x");
    expect(section.selected.value!.config.api_key).toBe("");
    expect(toasts.map(([, message]) => message)).toEqual(["小米 MiMo TTS 语音配置已保存", "小米 MiMo TTS 连接成功"]);
  });
});
