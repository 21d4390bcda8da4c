// Runtime-held settings: context, application, web access, publication and environment variables.
import { bodilessRequest, encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export interface ContextSettings {
  auto_compact_threshold: number;
}

export interface ApplicationSettings {
  default_web_url: string;
  web_search_max_calls_per_run: number;
  persist_im_bindings: boolean;
  enable_general_purpose_subagent: boolean;
}

/** Exactly one member: each page changes only its own. */
export type ApplicationSettingsChange =
  | { default_web_url: string }
  | { persist_im_bindings: boolean }
  | { enable_general_purpose_subagent: boolean };

export type WebSearchProvider = "duckduckgo" | "tavily" | "deepseek";

export interface WebSettings {
  provider: WebSearchProvider;
  max_search_calls_per_run: number;
  tavily_api_key_configured: boolean;
  tavily_api_key_length: number;
  deepseek_api_key_configured?: boolean;
  deepseek_api_key_length?: number;
}

export interface WebSettingsWrite {
  provider: WebSearchProvider;
  max_search_calls_per_run: number;
  tavily_api_key?: string;
  clear_tavily_api_key?: true;
  deepseek_api_key?: string;
  clear_deepseek_api_key?: true;
}

/** Sent back whole as last read, with mode and base_url edited. */
export interface PublicationSettings {
  mode: "local" | "ip" | "domain";
  base_url: string;
  [member: string]: unknown;
}

export interface PublisherStatus {
  state: string;
  pid?: number | null;
  port: number;
  public_listener?: string | null;
}

export interface PublicationAddress {
  address: string;
  interface: string;
}

export interface EnvironmentVariable {
  name: string;
  value_length: number;
}

export interface EnvironmentVariables {
  variables: EnvironmentVariable[];
}

export function settingsOperations({ runtimeRequest }: RuntimeTransport) {
  const forced = { forceToken: true };
  return {
    contextSettings(): Promise<ContextSettings> {
      return runtimeRequest("/context-settings");
    },
    saveContextSettings(settings: ContextSettings): Promise<ContextSettings> {
      return runtimeRequest("/context-settings", jsonRequest("PUT", settings));
    },
    applicationSettings(): Promise<ApplicationSettings> {
      return runtimeRequest("/application-settings");
    },
    saveApplicationSettings(change: ApplicationSettingsChange): Promise<ApplicationSettings> {
      return runtimeRequest("/application-settings", jsonRequest("PUT", change));
    },
    webSettings(): Promise<WebSettings> {
      return runtimeRequest("/web-settings");
    },
    saveWebSettings(settings: WebSettingsWrite): Promise<WebSettings> {
      return runtimeRequest("/web-settings", jsonRequest("PUT", settings));
    },
    tavilyApiKey(): Promise<{ api_key: string }> {
      return runtimeRequest("/web-settings/tavily-api-key", undefined, forced);
    },
    deepseekApiKey(): Promise<{ api_key: string }> {
      return runtimeRequest("/web-settings/deepseek-api-key", undefined, forced);
    },
    webPublicationSettings(): Promise<PublicationSettings> {
      return runtimeRequest("/publication-settings");
    },
    saveWebPublicationSettings(settings: PublicationSettings): Promise<PublicationSettings> {
      return runtimeRequest("/publication-settings", jsonRequest("PUT", settings));
    },
    publisherServiceStatus(): Promise<PublisherStatus> {
      return runtimeRequest("/publication-settings/service");
    },
    restartPublisherService(): Promise<PublisherStatus> {
      return runtimeRequest("/publication-settings/service/restart", bodilessRequest("POST"));
    },
    webPublicationAddresses(): Promise<{ addresses: PublicationAddress[] }> {
      return runtimeRequest("/publication-settings/addresses");
    },
    environmentSettings(): Promise<EnvironmentVariables> {
      return runtimeRequest("/environment-settings");
    },
    environmentVariableValue(name: string): Promise<{ value: string }> {
      return runtimeRequest(`/environment-settings/${encodeComponent(name)}/value`, undefined, forced);
    },
    saveEnvironmentVariable(name: string, value: string): Promise<EnvironmentVariables> {
      return runtimeRequest("/environment-settings", jsonRequest("PUT", { name, value }));
    },
    deleteEnvironmentVariable(name: string): Promise<EnvironmentVariables> {
      return runtimeRequest(`/environment-settings/${encodeComponent(name)}`, bodilessRequest("DELETE"));
    },
  };
}
