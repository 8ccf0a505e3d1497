// Front-end settings of the settings window that a build may override.

/** Where the zhipu profile's "get an API key" link leads. */
export const ZHIPU_SIGNUP_URL: string =
  (import.meta.env.VITE_ZHIPU_SIGNUP_URL as string | undefined) || "https://open.bigmodel.cn/";

/** Placeholder of a base-URL field when the profile has no default address. */
export const EXAMPLE_CHAT_COMPLETIONS_URL = "https://api.example.com/v1/chat/completions";
