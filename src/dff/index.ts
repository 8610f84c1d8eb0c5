export { ConfigurableDffView, UnitDffView, WebDffPage } from "./DffView";
