// The install requests of the skills and agents pages, built from the install form as typed.
import type { GitInstall, LocalInstall, Project } from "../../foundation/runtime";

export type InstallMethod = "local" | "git" | "link";

export interface InstallInputs {
  method: InstallMethod;
  localPath: string;
  repositoryUrl: string;
  gitRef: string;
  subdirectory: string;
  link: string;
}

export const emptyInstallInputs: InstallInputs = {
  method: "local",
  localPath: "",
  repositoryUrl: "",
  gitRef: "",
  subdirectory: "",
  link: "",
};

/** The form's required input for its method is filled in (blank after trimming counts as empty). */
export function hasRequiredInput(inputs: InstallInputs): boolean {
  const required = { local: inputs.localPath, git: inputs.repositoryUrl, link: inputs.link }[inputs.method];
  return required.trim() !== "";
}

/** Only https reaches the runtime's clone: ssh, file, ext:: and plain http addresses can run or read what
 * the user did not mean to install. */
export function isHttpsRepositoryUrl(text: string): boolean {
  try {
    return new URL(text.trim()).protocol === "https:";
  } catch {
    return false;
  }
}

/** The runtime refused the install because the name is taken; a refused replacement is an ordinary failure. */
export const isAlreadyExists = (message: string, replace: boolean) => !replace && message.toLowerCase().includes("already exists");

interface Target<S extends string> {
  scope: S;
  project: Project | null;
  replace: boolean;
}

/** Optional keys stay out of the body: the project only for the project scope, replace only as true. */
function common<S extends string>({ scope, project, replace }: Target<S>) {
  return {
    scope,
    ...(scope === "project" && project ? { project_id: project.id } : {}),
    ...(replace ? { replace: true as const } : {}),
  };
}

export function localInstall<S extends string>(target: Target<S>, sourcePath: string): LocalInstall<S> {
  const { scope, ...rest } = common(target);
  return { scope, source_path: sourcePath.trim(), ...rest };
}

export function gitInstall<S extends string>(
  target: Target<S>,
  source: { url: string; ref: string; subdirectory: string },
): GitInstall<S> {
  const { scope, ...rest } = common(target);
  const ref = source.ref.trim();
  const subdirectory = source.subdirectory.trim();
  return {
    scope,
    url: source.url.trim(),
    ...(ref ? { ref } : {}),
    ...(subdirectory ? { subdirectory } : {}),
    ...rest,
  };
}
