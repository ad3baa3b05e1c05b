import { useEffect } from "react";
import { BrowserRouter, useRoutes } from "react-router-dom";
import { ThemeProvider } from "@/theme/ThemeProvider";
import { routes } from "./routes";

function AppRoutes() {
  return useRoutes(routes);
}

// Asks once at start so the web view's prompt appears now rather than at the first recording.
export function probeMicrophone(): void {
  if (!navigator.mediaDevices?.getUserMedia) {
    console.warn("[App] Microphone permission not granted:", new Error("media devices unavailable"));
    return;
  }
  navigator.mediaDevices.getUserMedia({ audio: true }).then(
    (stream) => {
      stream.getTracks().forEach((track) => track.stop());
      console.log("[App] Microphone permission granted");
    },
    (error) => console.warn("[App] Microphone permission not granted:", error),
  );
}

export default function App() {
  useEffect(() => {
    probeMicrophone();
  }, []);

  return (
    <ThemeProvider>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
    </ThemeProvider>
  );
}
