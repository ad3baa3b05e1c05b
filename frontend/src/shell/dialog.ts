// Native dialogs. Each blocks nothing in the page: the promise settles when the user answers.
import { invoke } from "./core";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface OpenDialogOptions extends SaveDialogOptions {
  multiple?: boolean;
  directory?: boolean;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

// The chosen path, or null when the user cancelled.
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

// The chosen path (or paths with `multiple`), or null when the user cancelled.
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

export function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  return invoke<null>("plugin:dialog|message", { message: text, ...options }).then(() => undefined);
}

export function ask(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|ask", { message: text, ...options });
}

export function confirm(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|confirm", { message: text, ...options });
}
