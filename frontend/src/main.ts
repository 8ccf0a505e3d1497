import "./styles/main.css";
import { bootstrapApp } from "./bootstrap";

bootstrapApp().catch((error: unknown) => {
  console.error("Failed to start the page:", error);
});
