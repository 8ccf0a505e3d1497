import "./styles/main.css";
import { bootstrapApp } from "./bootstrap";
import { installCopyGuard } from "./lib/copyGuard";

installCopyGuard();
bootstrapApp().catch((error: unknown) => {
  console.error("Failed to start the page:", error);
});
