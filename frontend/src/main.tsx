import React from "react";
import ReactDOM from "react-dom/client";
import App from "./App";
import "./index.css";
import { watchPageVisibility } from "./lib/windowActivity";

// The shell loads the page as /index.html; the route table starts at "/" (and so at "/music").
if (window.location.pathname === "/index.html") {
  window.history.replaceState(window.history.state, "", "/" + window.location.search + window.location.hash);
}

watchPageVisibility();

ReactDOM.createRoot(document.getElementById("root")!).render(
  <React.StrictMode>
    <App />
  </React.StrictMode>,
);
