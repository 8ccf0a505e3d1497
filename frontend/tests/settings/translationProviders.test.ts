import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppI18n } from "@/i18n";
import { BENCHMARK_CACHE_KEY } from "@/views/Settings/benchmark";
import { useTranslationProviders } from "@/views/Settings/useTranslationProviders";
import { commandError, createProviderBackend, providerProfile, toastLog } from "./fixtures";

const i18n = createAppI18n("zh-CN");
const t = (key: string, values?: Record<string, unknown>) => (values ? i18n.global.t(key, values) : i18n.global.t(key));

function presets() {
  return [
    providerProfile("zhipu", { active: true, api_key_configured: true }),
    providerProfile("openai"),
    providerProfile("deepseek", { api_key_configured: true }),
    providerProfile("ollama"),
  ];
}

async function setup(profiles = presets(), options: { confirm?: (message: string) => boolean; runtime?: boolean } = {}) {
  const backend = createProviderBackend(profiles);
  const { toasts, notify } = toastLog();
  const loadErrors: string[] = [];
  const section = useTranslationProviders({
    t,
    client: backend,
    notify,
    runtimeAvailable: () => options.runtime ?? true,
    confirm: options.confirm ?? (() => true),
    onLoadError: (description) => loadErrors.push(description),
  });
  await section.loadProfiles();
  return { section, backend, toasts, loadErrors };
}

afterEach(() => window.localStorage.clear());

describe("loading the translation providers", () => {
  it("selects zhipu when it is listed, else the first profile", async () => {
    expect((await setup()).section.selected.value?.name).toBe("zhipu");
    expect((await setup([providerProfile("openai"), providerProfile("claude")])).section.selected.value?.name).toBe("openai");
  });

  it("drops every unsaved edit on reload", async () => {
    const { section } = await setup();
    section.selected.value!.config.model = "edited";
    section.selected.value!.config.api_key = "sk-typed";
    section.select("openai");
    section.selected.value!.config.model = "edited too";
    await section.loadProfiles();
    expect(section.profiles.value.map((profile) => [profile.name, profile.config.model, profile.config.api_key])).toEqual([
      ["zhipu", "zhipu-model", ""],
      ["openai", "openai-model", ""],
      ["deepseek", "deepseek-model", ""],
      ["ollama", "ollama-model", ""],
    ]);
  });

  it("reports a failed load and keeps the old list", async () => {
    const { section, backend, loadErrors } = await setup();
    backend.listProviderProfiles.mockRejectedValueOnce(commandError("DB_OPERATION_FAILED", "数据库忙"));
    expect(await section.loadProfiles()).toBe(false);
    expect(loadErrors).toEqual(["数据库忙"]);
    expect(section.profiles.value).toHaveLength(4);
  });

  it("does nothing outside the desktop shell", async () => {
    const { section, backend } = await setup(presets(), { runtime: false });
    expect(backend.listProviderProfiles).not.toHaveBeenCalled();
    expect(section.profiles.value).toEqual([]);
  });
});

describe("switching a provider on and off", () => {
  it("sends one update for the switched profile and moves the dot at once", async () => {
    const { section, backend, toasts } = await setup();
    section.select("deepseek");
    const done = section.setEnabled(true);
    expect(section.profiles.value.filter((profile) => profile.config.enabled).map((profile) => profile.name)).toEqual([
      "deepseek",
    ]);
    await done;
    expect(backend.updateProviderProfile).toHaveBeenCalledTimes(1);
    expect(backend.updateProviderProfile.mock.calls[0][0]).toEqual({
      id: "deepseek",
      active: true,
      model: "deepseek-model",
      base_url: "https://api.deepseek.example/v1/chat/completions",
      secret_change: { action: "unchanged" },
    });
    expect(section.profiles.value.find((profile) => profile.active)?.name).toBe("deepseek");
    expect(toasts).toEqual([["info", "DEEPSEEK 配置已保存"]]);
  });

  it.each([
    ["an empty model", (edit: { model: string }) => (edit.model = "  "), "启用前请先填写模型。"],
    ["a bad address", (edit: { base_url: string | null }) => (edit.base_url = "api.example.com"), "API 地址格式无效，请使用 http(s):// 开头。"],
    ["no key for a remote address", () => undefined, "启用前请先填写 API Key。"],
  ])("refuses %s and sends nothing", async (_name, change, message) => {
    const { section, backend, toasts } = await setup();
    section.select("openai");
    change(section.selected.value!.config as never);
    await section.setEnabled(true);
    expect(section.selected.value!.config.enabled).toBe(false);
    expect(section.profiles.value.find((profile) => profile.name === "zhipu")!.config.enabled).toBe(true);
    expect(backend.updateProviderProfile).not.toHaveBeenCalled();
    expect(toasts).toEqual([["error", message]]);
  });

  it("lets ollama and a local address on without a key", async () => {
    const { section, backend } = await setup();
    section.select("ollama");
    await section.setEnabled(true);
    section.select("openai");
    section.setBaseUrl("  http://127.0.0.1:8080/v1/chat/completions ");
    await section.setEnabled(true);
    expect(backend.updateProviderProfile.mock.calls.map(([update]) => [update.id, update.base_url])).toEqual([
      ["ollama", "http://localhost:11434"],
      ["openai", "http://127.0.0.1:8080/v1/chat/completions"],
    ]);
  });

  it("switches off without checking the requirements", async () => {
    const { section, backend } = await setup();
    section.selected.value!.config.model = "";
    await section.setEnabled(false);
    expect(backend.updateProviderProfile.mock.calls[0][0]).toMatchObject({ id: "zhipu", active: false, model: "" });
  });
});

describe("saving a provider", () => {
  it("sends a typed key once, trimmed, and forgets it", async () => {
    const { section, backend } = await setup();
    section.select("openai");
    section.selected.value!.config.api_key = "  sk-secret  ";
    expect(await section.save(true)).toBe(true);
    expect(backend.updateProviderProfile.mock.calls[0][0].secret_change).toEqual({ action: "replace", value: "sk-secret" });
    expect(section.selected.value!.config.api_key).toBe("");
    expect(section.selected.value!.api_key_configured).toBe(true);
    expect(JSON.stringify(section.profiles.value)).not.toContain("sk-secret");
  });

  it("forgets a typed key also when the reload after the save fails", async () => {
    const { section, backend } = await setup();
    const profile = section.selected.value!;
    profile.config.api_key = "sk-secret";
    backend.listProviderProfiles.mockRejectedValueOnce("offline");
    await section.save(true);
    expect(profile.config.api_key).toBe("");
    expect(JSON.stringify(section.profiles.value)).not.toContain("sk-secret");
  });

  it("sends a clear when removal is pending, even with a typed key", async () => {
    const { section, backend } = await setup();
    section.select("deepseek");
    section.toggleClearKey();
    section.selected.value!.config.api_key = "sk-ignored";
    await section.save(true);
    expect(backend.updateProviderProfile.mock.calls[0][0].secret_change).toEqual({ action: "clear" });
    expect(section.selected.value!.api_key_configured).toBe(false);
  });

  it.each([
    [commandError("INVALID_PROVIDER_CONFIG", "远程 API 地址必须使用 HTTPS"), "远程 API 地址必须使用 HTTPS"],
    ["[INVALID_PROVIDER_CONFIG] 启用远程服务商前必须配置 API Key", "启用远程服务商前必须配置 API Key"],
    [commandError("SECRET_STORE_FAILED", "钥匙串不可用"), "保存失败：钥匙串不可用"],
    ["shell refused the arguments", "保存失败：shell refused the arguments"],
  ])("reloads after a failed save and then shows %j as %j", async (failure, message) => {
    const { section, backend, toasts } = await setup();
    section.selected.value!.config.model = "edited";
    section.selected.value!.config.api_key = "sk-typed";
    let toastsAtReload = -1;
    backend.listProviderProfiles.mockImplementationOnce(async () => {
      toastsAtReload = toasts.length;
      return backend.profiles.map((profile) => ({ ...profile }));
    });
    backend.updateProviderProfile.mockRejectedValueOnce(failure);
    expect(await section.save(true)).toBe(false);
    expect(backend.listProviderProfiles).toHaveBeenCalledTimes(2);
    expect(toastsAtReload).toBe(0);
    expect(section.selected.value!.config).toMatchObject({ model: "zhipu-model", api_key: "" });
    expect(toasts).toEqual([["error", message]]);
  });

  it("runs one save at a time", async () => {
    const { section, backend } = await setup();
    const first = section.save(true);
    expect(await section.save(true)).toBe(false);
    await first;
    expect(backend.updateProviderProfile).toHaveBeenCalledTimes(1);
  });
});

describe("fetching models", () => {
  it("saves quietly first, then stores the models under the profile", async () => {
    const { section, backend, toasts } = await setup();
    section.selected.value!.config.model = "glm-typed";
    await section.fetchModels();
    expect(backend.updateProviderProfile).toHaveBeenCalledTimes(1);
    expect(backend.listProviderModels).toHaveBeenCalledWith("zhipu");
    expect(section.fetchedModels.zhipu).toEqual(["zhipu-fetched-a", "zhipu-fetched-b"]);
    expect(section.suggestions.value).toEqual([
      "zhipu-model",
      "zhipu-large",
      "zhipu-fetched-a",
      "zhipu-fetched-b",
      "glm-typed",
    ]);
    expect(toasts).toEqual([["info", "已从 ZHIPU 获取 2 个模型"]]);
    expect(section.fetchingId.value).toBeNull();
  });

  it("stops when the save before it is refused", async () => {
    const { section, backend, toasts } = await setup();
    section.selected.value!.config.model = " ";
    await section.fetchModels();
    expect(backend.listProviderModels).not.toHaveBeenCalled();
    expect(toasts).toEqual([["error", "启用前请先填写模型。"]]);
  });

  it("reports an empty list and a failed listing", async () => {
    const { section, backend, toasts } = await setup();
    backend.listProviderModels.mockResolvedValueOnce({ provider: "zhipu", models: [] });
    await section.fetchModels();
    backend.listProviderModels.mockRejectedValueOnce(commandError("MODEL_LIST_FAILED", "HTTP 401"));
    await section.fetchModels();
    expect(toasts).toEqual([
      ["error", "ZHIPU 未返回可用模型，请继续手动输入"],
      ["error", "获取模型失败：HTTP 401"],
    ]);
  });
});

describe("testing the connection", () => {
  it("tests the stored profile with the typed model and keeps the answer", async () => {
    const { section, backend, toasts } = await setup();
    section.selected.value!.config.model = " glm-4 ";
    await section.testConnection();
    expect(backend.updateProviderProfile).not.toHaveBeenCalled();
    expect(backend.testProviderProfile).toHaveBeenCalledWith("zhipu", "glm-4");
    expect(section.lastResult.value).toMatchObject({ success: true, model: "glm-4" });
    expect(toasts).toEqual([["info", "ZHIPU 连接成功"]]);
  });

  it("saves a typed key first, with the saved toast", async () => {
    const { section, backend, toasts } = await setup();
    section.select("openai");
    section.selected.value!.config.api_key = "sk-new";
    await section.testConnection();
    expect(backend.updateProviderProfile.mock.invocationCallOrder[0]).toBeLessThan(
      backend.testProviderProfile.mock.invocationCallOrder[0],
    );
    expect(toasts).toEqual([
      ["info", "OPENAI 配置已保存"],
      ["info", "OPENAI 连接成功"],
    ]);
  });

  it("shows a refused test as failed and a failed call as a local result", async () => {
    const { section, backend, toasts } = await setup();
    backend.testProviderProfile.mockResolvedValueOnce({
      success: false,
      status_code: 401,
      response_time_ms: 88,
      raw_response: { error: "invalid key [REDACTED]" },
      request_payload: null,
      error: "invalid key",
      provider: "zhipu",
      model: "zhipu-model",
    });
    await section.testConnection();
    expect(section.lastResult.value?.status_code).toBe(401);
    backend.testProviderProfile.mockRejectedValueOnce(commandError("INVALID_PROVIDER_CONFIG", "服务商不存在"));
    await section.testConnection();
    expect(section.lastResult.value).toEqual({
      success: false,
      status_code: 0,
      response_time_ms: 0,
      raw_response: null,
      request_payload: null,
      error: "服务商不存在",
      provider: "zhipu",
      model: "zhipu-model",
    });
    expect(toasts).toEqual([
      ["error", "ZHIPU 连接失败"],
      ["error", "测试失败：服务商不存在"],
    ]);
  });

  it("drops the answer when another profile was selected meanwhile", async () => {
    const { section } = await setup();
    const done = section.testConnection();
    section.select("openai");
    await done;
    expect(section.lastResult.value).toBeNull();
  });
});

describe("benchmark", () => {
  it("tests the distinct rows in order, caches them and reopens with them", async () => {
    const { section, backend } = await setup();
    section.selected.value!.config.model = "typed-model";
    section.openBenchmark();
    expect(section.benchmark.rows).toEqual(["typed-model"]);
    section.benchmark.rows = ["model-a", "  model-a ", "", "model-b"];
    backend.testProviderProfile
      .mockResolvedValueOnce({ ...(await backend.testProviderProfile("zhipu", "model-a")), response_time_ms: 999 })
      .mockRejectedValueOnce("[TIMEOUT] 请求超时");
    backend.testProviderProfile.mockClear();
    await section.startBenchmark();

    expect(backend.testProviderProfile.mock.calls).toEqual([
      ["zhipu", "model-a"],
      ["zhipu", "model-b"],
    ]);
    expect(backend.updateProviderProfile).not.toHaveBeenCalled();
    expect(section.benchmark.results.map((result) => [result.model, result.success, result.error])).toEqual([
      ["model-a", true, null],
      ["model-b", false, "请求超时"],
    ]);
    expect(section.benchmark.dialogOpen).toBe(false);
    expect(JSON.parse(window.localStorage.getItem(BENCHMARK_CACHE_KEY)!)).toEqual({ zhipu: ["model-a", "model-b"] });

    section.openBenchmark();
    expect(section.benchmark.rows).toEqual(["typed-model", "model-a", "model-b"]);
  });

  it("refuses to start without models or without the profile", async () => {
    const { section, backend, toasts } = await setup([providerProfile("zhipu", { model: "" }), providerProfile("custom")]);
    section.openBenchmark();
    await section.startBenchmark();
    section.select("custom");
    section.openBenchmark();
    backend.listProviderProfiles.mockResolvedValueOnce([providerProfile("zhipu")]);
    await section.loadProfiles();
    await section.startBenchmark();
    expect(backend.testProviderProfile).not.toHaveBeenCalled();
    expect(toasts).toEqual([
      ["error", "请先输入模型后再测速"],
      ["error", "当前服务商不存在或已切换，请重新打开测速弹窗。"],
    ]);
  });

  it("clears results and closes the dialog when another profile is selected", async () => {
    const { section } = await setup();
    section.openBenchmark();
    await section.startBenchmark();
    expect(section.benchmark.results).toHaveLength(1);
    section.openBenchmark();
    section.select("openai");
    expect(section.benchmark.results).toEqual([]);
    expect(section.benchmark.dialogOpen).toBe(false);
  });
});

describe("custom providers", () => {
  it("creates the trimmed id inactive and without a key, then selects it", async () => {
    const { section, backend, toasts } = await setup();
    section.openAddDialog();
    section.addDialog.form = { providerName: "  My-Provider ", model: " gpt-x ", baseUrl: "  " };
    await section.createProvider();
    expect(backend.createProviderProfile).toHaveBeenCalledWith({
      id: "My-Provider",
      active: false,
      model: "gpt-x",
      base_url: null,
      secret_change: { action: "unchanged" },
    });
    expect(section.selected.value?.name).toBe("My-Provider");
    expect(section.addDialog.open).toBe(false);
    expect(toasts).toEqual([["info", "服务商 My-Provider 已创建"]]);
  });

  it.each([
    [{ providerName: " ", model: "m", baseUrl: "" }, "请先填写服务商名称"],
    [{ providerName: "p", model: " ", baseUrl: "" }, "启用前请先填写模型。"],
  ])("asks for a name and a model first", async (form, message) => {
    const { section, backend, toasts } = await setup();
    section.openAddDialog();
    section.addDialog.form = form;
    await section.createProvider();
    expect(backend.createProviderProfile).not.toHaveBeenCalled();
    expect(toasts).toEqual([["error", message]]);
  });

  it("keeps the dialog and its fields when the back end refuses", async () => {
    const { section, backend, toasts } = await setup();
    section.openAddDialog();
    section.addDialog.form = { providerName: "zhipu", model: "m", baseUrl: "" };
    backend.createProviderProfile.mockRejectedValueOnce(commandError("INVALID_PROVIDER_CONFIG", "不能覆盖预置服务商"));
    await section.createProvider();
    expect(section.addDialog.open).toBe(true);
    expect(section.addDialog.form.providerName).toBe("zhipu");
    expect(toasts).toEqual([["error", "创建失败：不能覆盖预置服务商"]]);
  });

  it("deletes a confirmed custom provider and falls back to the first profile", async () => {
    const confirm = vi.fn(() => true);
    const { section, backend, toasts } = await setup([...presets(), providerProfile("mine")], { confirm });
    section.select("mine");
    await section.deleteProvider();
    expect(confirm).toHaveBeenCalledWith("确认删除服务商「mine」吗？");
    expect(backend.deleteProviderProfile).toHaveBeenCalledWith("mine");
    expect(section.selected.value?.name).toBe("zhipu");
    expect(toasts).toEqual([["info", "mine 已删除"]]);
  });

  it("keeps a provider when the deletion is declined or the profile is a preset", async () => {
    const { section, backend } = await setup([...presets(), providerProfile("mine")], { confirm: () => false });
    section.select("mine");
    await section.deleteProvider();
    section.select("openai");
    await section.deleteProvider();
    expect(backend.deleteProviderProfile).not.toHaveBeenCalled();
  });
});
