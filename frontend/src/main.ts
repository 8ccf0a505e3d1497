import "./styles/main.css";
import { bootstrapApp } from "./bootstrap";
import { installEarlyKeyHold } from "./lib/earlyKeys";

// The main window comes up for typing; its view takes the keys typed before it was ready.
if (window.location.hash.startsWith("#/main")) installEarlyKeyHold();
bootstrapApp().catch((error: unknown) => {
  console.error("Failed to start the page:", error);
});
