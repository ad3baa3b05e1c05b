// Application information from the compiled-in configuration.
import { invoke } from "./core";

export const getVersion = (): Promise<string> => invoke<string>("plugin:app|version");
export const getName = (): Promise<string> => invoke<string>("plugin:app|name");
export const getIdentifier = (): Promise<string> => invoke<string>("plugin:app|identifier");
