// Unsaved settings edits: each open form reports whether it differs from what it loaded, and every action
// that would throw such edits away (a list click, a tab, another section, closing the page) asks first.
import { createContext, type ReactNode, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";

/** What ends a form's edits: only closing the page for the sections whose state the page itself keeps. */
export type EditsLifetime = "section" | "page";

interface OpenForm {
  isDirty(): boolean;
  lifetime: EditsLifetime;
}

interface UnsavedEditsRegistry {
  register(form: OpenForm): () => void;
}

const UnsavedEditsContext = createContext<UnsavedEditsRegistry | null>(null);

/** The native question; true when there is nothing to lose or the user agreed to lose it. */
function useDiscardQuestion(): (dirty: boolean) => boolean {
  const { t } = useI18n();
  return useCallback((dirty: boolean) => !dirty || window.confirm(t("settings.discardUnsavedChanges")), [t]);
}

export type UnsavedEditsScope = UnsavedEditsRegistry;

/** Makes the forms inside report to the frame that owns `scope`. */
export function UnsavedEditsProvider({ scope, children }: { scope: UnsavedEditsScope; children: ReactNode }) {
  return <UnsavedEditsContext.Provider value={scope}>{children}</UnsavedEditsContext.Provider>;
}

/**
 * The settings frame's side: the scope for its sections, and the guard of its navigation. `leave` asks
 * when a form that the move would drop holds edits ("section": the current section is left; "page": the
 * settings close) and answers whether the move may go ahead.
 */
export function useUnsavedEditsFrame(): { scope: UnsavedEditsScope; leave(move: EditsLifetime): boolean } {
  const forms = useRef(new Set<OpenForm>());
  const ask = useDiscardQuestion();
  const scope = useMemo<UnsavedEditsScope>(
    () => ({
      register(form) {
        forms.current.add(form);
        return () => void forms.current.delete(form);
      },
    }),
    [],
  );
  const leave = (move: EditsLifetime) =>
    ask([...forms.current].some((form) => (move === "page" || form.lifetime === "section") && form.isDirty()));
  return { scope, leave };
}

/**
 * A form's side: reports `dirty` to the settings frame while the form is mounted, and returns the guard for
 * the form's own actions that would drop its edits (true: go ahead). A section whose state the page keeps
 * passes the frame's `page` scope: its edits then outlive a change of section and only closing asks.
 * Outside the frame only the guard works.
 */
export function useUnsavedEdits(dirty: boolean, page?: UnsavedEditsScope): () => boolean {
  const section = useContext(UnsavedEditsContext);
  const scope = page ?? section;
  const lifetime: EditsLifetime = page ? "page" : "section";
  const current = useRef(dirty);
  useLayoutEffect(() => {
    current.current = dirty;
  });
  useEffect(() => scope?.register({ isDirty: () => current.current, lifetime }), [scope, lifetime]);
  const ask = useDiscardQuestion();
  return useCallback(() => ask(current.current), [ask]);
}
