// What the provider settings card reads of a provider tab (`useProviderProfiles`).
import type { ComputedRef, Ref } from "vue";
import type { ProviderTestResult } from "@/api/types";
import type { EditableProfile } from "./useProviderProfiles";

export interface SectionProfile extends EditableProfile {
  api_key_configured: boolean;
  api_key_optional: boolean;
  default_base_url: string | null;
}

export interface ProviderSection {
  profiles: Ref<SectionProfile[]>;
  selectedId: Ref<string>;
  selected: ComputedRef<SectionProfile | null>;
  saving: Ref<boolean>;
  testing: Ref<boolean>;
  fetchingId: Ref<string | null>;
  lastResult: Ref<ProviderTestResult | null>;
  suggestions: ComputedRef<string[]>;
  choose(id: string): void;
  save(announce: boolean): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
  setBaseUrl(text: string): void;
  toggleClearKey(): void;
  fetchModels(): Promise<void>;
  testConnection(): Promise<void>;
}
