// Desktop notifications through the session's notification service, when one runs.
import { invoke } from "./core";

export interface NotificationOptions {
  title: string;
  body?: string;
}

export const isPermissionGranted = (): Promise<boolean> =>
  invoke<boolean>("plugin:notification|is_permission_granted");

export const requestPermission = (): Promise<"granted" | "denied" | "default"> =>
  invoke<"granted" | "denied" | "default">("plugin:notification|request_permission");

export function sendNotification(options: NotificationOptions | string): Promise<void> {
  const o = typeof options === "string" ? { title: options } : options;
  return invoke<null>("plugin:notification|notify", { options: o }).then(() => undefined);
}
