import type { ReactNode } from "react";
import {
  AddressInput,
  Button,
  ButtonGroup,
  Card,
  Checkbox,
  CloseButton,
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogHeading,
  DialogTrigger,
  FireCellPicker,
  FormCard,
  HFlex,
  Icons,
  LargeTooltip,
  Link,
  OpenFileButton,
  ProgressBar,
  Radio,
  RadioImage,
  Select,
  TextInput,
  ToggleSwitch,
  Tooltip,
} from ".";

// Every widget in its states; the handlers do nothing.
const nothing = () => {};

const palette: [string, string][] = [
  ["primary", "bg-primary"],
  ["primary-disabled", "bg-primary-disabled"],
  ["primary-hover", "bg-primary-hover"],
  ["primary-pressed", "bg-primary-pressed"],
  ["error", "bg-error"],
  ["error-disabled", "bg-error-disabled"],
  ["error-hover", "bg-error-hover"],
  ["error-pressed", "bg-error-pressed"],
  ["warning", "bg-warning"],
  ["moon", "bg-moon"],
  ["moon-thin", "bg-moon-thin"],
  ["gray-light", "bg-gray-light"],
  ["gray", "bg-gray"],
  ["gray-dark", "bg-gray-dark"],
];

const groupOptions = [
  { label: "One", value: 1 },
  { label: "Two", value: 2 },
  { label: "Three", value: 3 },
];

const selectOptions = [
  { value: "apple", label: "Apple" },
  { value: "banana", label: "Banana" },
  { value: "cherry", label: "Cherry", title: "Cherry (red)" },
];

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-6">
      <h3 className="mb-2 text-lg font-bold text-primary">{title}</h3>
      {children}
    </section>
  );
}

function Picture({ label }: { label: string }) {
  return (
    <svg width="64" height="48" viewBox="0 0 64 48" aria-label={label}>
      <rect x="4" y="4" width="56" height="40" rx="4" fill="none" stroke="currentColor" strokeWidth="2" />
      <circle cx="22" cy="20" r="6" fill="currentColor" />
      <path d="M8 40 28 26l10 8 8-6 14 12" fill="none" stroke="currentColor" strokeWidth="2" />
    </svg>
  );
}

export function ComponentsPage() {
  return (
    <div className="mx-auto max-w-3xl p-6 leading-relaxed [&_p]:mb-3">
      <h1 className="mb-4 text-2xl font-bold">Typography heading</h1>
      <p>
        A paragraph with <strong>strong text</strong> and <em>emphasised text</em>, a{" "}
        <Link href="https://www.example.com/">link to an outside page</Link>, some <code className="font-mono">inline code</code> and a
        quotation:
      </p>
      <blockquote className="mb-3 border-l-4 border-moon-thin pl-3 italic">Measure twice, write once.</blockquote>
      <ul className="mb-3 list-disc pl-6">
        <li>First item</li>
        <li>
          Second item
          <ul className="list-[circle] pl-6">
            <li>Nested item</li>
          </ul>
        </li>
      </ul>
      <ol className="mb-6 list-decimal pl-6">
        <li>First step</li>
        <li>
          Second step
          <ol className="list-[lower-alpha] pl-6">
            <li>Nested step</li>
          </ol>
        </li>
      </ol>

      <h2 className="mb-3 text-xl font-bold">Text styles</h2>
      <Section title="Sizes">
        <p>Normal size</p>
        <p className="text-lg">Size lg</p>
        <p className="text-xl">Size xl</p>
        <p className="text-2xl">Size 2xl</p>
      </Section>
      <Section title="Weights">
        <p className="font-normal">Normal / Söhne Buch (400)</p>
        <p className="font-wide font-semibold">Semibold (Söhne Breit only) / Söhne Breit Kräftig (500)</p>
        <p className="font-bold">Bold / Söhne halbfett (600)</p>
      </Section>
      <Section title="Variants">
        <p>Normal</p>
        <p className="italic">Italic</p>
        <p className="font-wide">Wide</p>
        <p className="font-mono">Mono</p>
      </Section>
      <Section title="Colors">
        <div className="grid grid-cols-4 gap-3">
          {palette.map(([name, bg]) => (
            <div key={name} className="flex items-center gap-2">
              <span className={`inline-block h-6 w-6 rounded-sm border border-moon-thin ${bg}`} />
              <span className="text-sm">{name}</span>
            </div>
          ))}
        </div>
      </Section>
      <Section title="Horizontal line">
        <hr className="border-moon-thin" />
      </Section>

      <h2 className="mb-3 text-xl font-bold">Components</h2>
      <Section title="Buttons">
        <HFlex className="items-center">
          <Button variant="primary">Primary</Button>
          <Button variant="primary" disabled>
            Primary disabled
          </Button>
          <Button variant="secondary">Secondary</Button>
          <Button variant="secondary" disabled>
            Secondary disabled
          </Button>
          <Button variant="delete">Delete</Button>
          <Button variant="delete" disabled>
            Delete disabled
          </Button>
          <CloseButton onClick={nothing} />
          <OpenFileButton onOpen={nothing}>Open file button</OpenFileButton>
        </HFlex>
      </Section>
      <Section title="Button group">
        <HFlex>
          <ButtonGroup options={groupOptions} value={2} onChange={nothing} />
          <ButtonGroup options={groupOptions} value={1} onChange={nothing} disabled />
        </HFlex>
      </Section>
      <Section title="Inputs">
        <h4 className="mb-1 font-bold">Checkboxes</h4>
        <HFlex className="mb-3">
          <Checkbox checked={false} onChange={nothing}>
            Unchecked
          </Checkbox>
          <Checkbox checked onChange={nothing}>
            Checked
          </Checkbox>
          <Checkbox checked={false} disabled onChange={nothing}>
            Disabled
          </Checkbox>
          <Checkbox checked disabled onChange={nothing}>
            Disabled checked
          </Checkbox>
        </HFlex>
        <HFlex className="mb-3">
          <ToggleSwitch checked={false} onChange={nothing}>
            Off
          </ToggleSwitch>
          <ToggleSwitch checked onChange={nothing}>
            On
          </ToggleSwitch>
          <ToggleSwitch checked disabled onChange={nothing}>
            Disabled
          </ToggleSwitch>
        </HFlex>
        <h4 className="mb-1 font-bold">Radio buttons</h4>
        <HFlex className="mb-3">
          <Radio name="components-radio" checked onChange={nothing}>
            Chosen
          </Radio>
          <Radio name="components-radio" checked={false} onChange={nothing}>
            Not chosen
          </Radio>
          <Radio name="components-radio" checked={false} disabled onChange={nothing}>
            Disabled
          </Radio>
        </HFlex>
        <HFlex className="mb-3">
          {["First", "Second", "Third"].map((title, i) => (
            <RadioImage key={title} name="components-image" title={title} checked={i === 0} onChange={nothing}>
              <Picture label={title} />
            </RadioImage>
          ))}
        </HFlex>
        <h4 className="mb-1 font-bold">Text inputs</h4>
        <HFlex className="items-end">
          <TextInput label="Normal" onChange={nothing} />
          <TextInput label="Disabled" value="Disabled" disabled onChange={nothing} />
          <TextInput label="Compact" compact onChange={nothing} />
          <TextInput label="Disabled compact" compact disabled onChange={nothing} />
          <TextInput label="Pattern ^$" compact pattern="^$" errorMessage="Must be empty" onChange={nothing} />
        </HFlex>
      </Section>
      <Section title="Specials">
        <div className="flex flex-col gap-3">
          <FireCellPicker value={[1, 2, 3, 5]} onSelect={nothing} />
          <HFlex>
            <div className="w-48">
              <Select label="Select" options={selectOptions} value="banana" onChange={nothing} />
            </div>
            <div className="w-48">
              <Select label="Disabled select" options={selectOptions} value="apple" disabled onChange={nothing} />
            </div>
          </HFlex>
          <HFlex>
            <AddressInput label="Address" value={{ group: 0, station: 1 }} onChange={nothing} />
            <AddressInput label="Disabled address" value={{ group: 0, station: 1 }} disabled onChange={nothing} />
          </HFlex>
        </div>
      </Section>
      <Section title="Cards">
        <HFlex>
          <Card>A card</Card>
          <FormCard title="Form card">Its content</FormCard>
        </HFlex>
      </Section>
      <Section title="Dialog">
        <Dialog>
          <DialogTrigger>Dialog trigger</DialogTrigger>
          <DialogContent>
            <DialogHeading>Dialog heading</DialogHeading>
            <DialogDescription>Dialog description</DialogDescription>
            <DialogClose onClick={nothing}>Dialog close</DialogClose>
          </DialogContent>
        </Dialog>
      </Section>
      <Section title="Icons">
        <HFlex className="text-2xl">
          <Icons.CheckCircle />
          <Icons.Delete />
          <Icons.Error />
          <Icons.FilledCheckmark />
          <Icons.Hide />
          <Icons.Show />
          <Icons.ExternalLink />
          <Icons.Info />
        </HFlex>
      </Section>
      <Section title="Progress bars">
        <div className="flex flex-col gap-3">
          <ProgressBar value={0.5} large />
          <ProgressBar value={0.5} />
        </div>
      </Section>
      <Section title="Tooltips">
        <HFlex>
          <Tooltip content="A tooltip">
            <span className="underline">Hover for a tooltip</span>
          </Tooltip>
          <LargeTooltip content={"A large tooltip\nwith two lines"}>
            <span className="underline">Hover for a large tooltip</span>
          </LargeTooltip>
        </HFlex>
      </Section>
      <Section title="Links">
        <HFlex>
          <Link href="https://www.example.com/">Link with icon</Link>
          <Link href="https://www.example.com/" icon={false}>
            Link without icon
          </Link>
        </HFlex>
      </Section>
    </div>
  );
}
