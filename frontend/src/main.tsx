import React from "react";
import ReactDOM from "react-dom/client";
import "./index.css";

function App() {
  return <main className="p-4">Pelmor</main>;
}

ReactDOM.createRoot(document.getElementById("root")!).render(
  <React.StrictMode>
    <App />
  </React.StrictMode>,
);
