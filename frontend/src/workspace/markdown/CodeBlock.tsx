// A fenced code block with its language and a button that copies the code.
import { Check, Copy } from "lucide-react";
import { useContext } from "react";
import { useCopiedFlag } from "../clipboard/useCopiedFlag";
import { CodeCopyLabelsContext } from "./markdownContexts";

export interface CodeBlockProps {
  code: string;
  language: string;
}

export function CodeBlock({ code, language }: CodeBlockProps) {
  const { copyLabel, copiedLabel } = useContext(CodeCopyLabelsContext);
  const { copied, copy } = useCopiedFlag();
  const label = copied ? copiedLabel : copyLabel;
  return (
    <div className="message-code-block">
      <div className="message-code-block-chrome qm-header-bar">
        <span className="message-code-block-lang">{language}</span>
        <button type="button" className="message-code-block-copy" title={label} aria-label={label} onClick={() => void copy(code)}>
          {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
          <span>{label}</span>
        </button>
      </div>
      <pre>
        <code className={language ? `language-${language}` : undefined}>{code}</code>
      </pre>
    </div>
  );
}
